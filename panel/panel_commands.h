#pragma once
// The panel's keyboard commands: F1..F8 step an output down, Shift+F1..F8 up,
// "d" sets the digital output bytes, "a" an output to a typed voltage, "q"
// ends the panel. Lower-case letters only.
#include <cstdint>

#include "panel/panel_context.h"

// Takes exactly one key (both halves of an extended key) and carries out its
// command. Called only while a key is waiting.
void handle_panel_key(const PanelContext& panel, bool& panel_quit, std::int16_t& out_higher,
                      std::int16_t& out_lower);
