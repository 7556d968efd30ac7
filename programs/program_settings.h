#pragma once
// One program is the shared code base with one of these records.
#include <string_view>

#include "channels/channel_table.h"
#include "console/console.h"
#include "io_tests/io_test_settings.h"
#include "panel/panel_settings.h"
#include "shell/main_menu.h"

struct ProgramSettings {
    std::string_view name;
    ConsoleSettings console;
    RealToCode real_to_code = RealToCode::truncate;
    bool channel_constants_at_load = false;
    MenuSettings menu;
    IoTestSettings io_tests;
    PanelSettings panel;
};

extern const ProgramSettings IOTEST1;
extern const ProgramSettings IOTEST2;
extern const ProgramSettings IOTEST3;
extern const ProgramSettings IOTEST4;
