#pragma once
// Menu item 5: the monitor panel fed by polling. Every pass writes and shows
// the digital bits, converts and shows all eight inputs, and hands at most one
// waiting key to the panel commands.
#include <cstdint>

#include "panel/panel_context.h"

// Code steps above 0 V at which both monitors start every analog output (0.5 V).
inline constexpr std::int16_t PANEL_START_STEPS = 200;

// Every output to its 0-V code plus PANEL_START_STEPS, in channel order, with its field.
void set_panel_start_codes(const PanelContext& panel);

void run_poll_monitor(const PanelContext& panel);
