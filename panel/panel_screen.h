#pragma once
// The monitor panel's screen: the static frame (header, boxes, labels), the
// digital bit rows, and the voltage fields of the analog channels.
#include <cstdint>

#include "panel/panel_context.h"

class Console;

// Clears the screen and draws header, boxes and labels; fields and bit rows stay empty.
void draw_panel_screen(const PanelContext& panel);
// One double-line box; (x, y) is its top-left corner, width and height count the frame.
void draw_frame_box(Console& console, int x, int y, int width, int height);
// Writes both output bytes to the card, reads both input bytes, shows all 32
// bits and writes the bit labels again.
void draw_bit_rows(const PanelContext& panel, std::int16_t out_higher, std::int16_t out_lower);

// The voltage of output channel 1..8's current dac_code, in its field.
void write_output_field(const PanelContext& panel, int channel);
// The voltage of an input code in input channel 1..8's field; a code whose
// conversion never ended (ADC_NO_RESULT set) shows NO_RESULT_FIELD instead.
void write_input_field(const PanelContext& panel, int channel, std::uint16_t code);

// Six characters that no voltage in the field can look like.
inline constexpr const char* NO_RESULT_FIELD = "  ----";
