#pragma once
// Where things stand on the monitor panel. The upper half is the same in every
// program; the lower half hangs off the row of the input labels.
#include "panel/panel_settings.h"

inline constexpr int OUTPUT_LABEL_ROW = 7;
inline constexpr int OUTPUT_BOX_ROW = 8;
inline constexpr int OUTPUT_FIELD_ROW = 9;
inline constexpr int LABEL_COLUMN = 3;

inline constexpr int BOX_WIDTH = 8;
inline constexpr int BOX_HEIGHT = 3;
// A voltage field: right-aligned, 6 characters, 3 decimals, inside its box.
inline constexpr int FIELD_WIDTH = 6;
inline constexpr int FIELD_DECIMALS = 3;

// Bit k of a "lower" byte stands in column 77 - 4k, of a "higher" byte in 40 - 4k.
inline constexpr int LOWER_BIT0_COLUMN = 77;
inline constexpr int HIGHER_BIT0_COLUMN = 40;
inline constexpr int BIT_SPACING = 4;

inline int input_label_row(const PanelSettings& settings) { return settings.input_label_row; }
inline int input_box_row(const PanelSettings& settings) { return settings.input_label_row + 1; }
inline int input_field_row(const PanelSettings& settings) { return settings.input_label_row + 2; }
inline int out_bits_row(const PanelSettings& settings) { return settings.input_label_row + 7; }
inline int in_bits_row(const PanelSettings& settings) { return settings.input_label_row + 11; }
inline int command_row(const PanelSettings& settings) { return settings.input_label_row + 12; }
