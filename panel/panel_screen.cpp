/*
 * Draws the monitor panel in two stages: a static frame of header, boxes and labels, then bit rows
 * and voltage fields that are overwritten in place. draw_panel_screen has to run first, because it
 * clears the screen. Rows come from the layout header and the program's settings, columns from the
 * channel table, and each part positions the shared console cursor itself. Only draw_bit_rows
 * exchanges data with the card; the field writers just show codes handed to them or held in the
 * channel table.
 */
#include "panel/panel_screen.h"

#include <string_view>

#include "card/card.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "panel/panel_layout.h"

namespace {

// Code page 437 characters of the double-line box set, passed to write_char as single codes.
constexpr std::uint8_t FRAME_TOP_LEFT = 201;
constexpr std::uint8_t FRAME_HORIZONTAL = 205;
constexpr std::uint8_t FRAME_TOP_RIGHT = 187;
constexpr std::uint8_t FRAME_VERTICAL = 186;
constexpr std::uint8_t FRAME_BOTTOM_RIGHT = 188;
constexpr std::uint8_t FRAME_BOTTOM_LEFT = 200;
// A full block marks a set bit and an underscore a clear one, so a clear bit still shows where it
// stands.
constexpr std::uint8_t BIT_ONE = 219;
constexpr std::uint8_t BIT_ZERO = 95;

constexpr std::string_view HEADER_LINE_1 =
    " Testprogramm des AD/DA/IO-Interface für XT/PC/AT  von M.Uster      05.02.1990 ";
constexpr std::string_view HEADER_LINE_2 =
    "-------------------------------------------------------------------------------";
constexpr std::string_view HEADER_LINE_3 =
    "F1..F8  erniedrigt den Analog-Ausgabewert    |     <Shift> F1..F8  erhöht ihn  ";
// Each label takes ten columns, the same spacing as the boxes, so the text written from column 3
// sits above each box's inner columns.
constexpr std::string_view OUTPUT_LABELS =
    "AOUT 1    AOUT 2    AOUT 3    AOUT 4    AOUT 5    AOUT 6    AOUT 7    AOUT 8";
constexpr std::string_view INPUT_LABELS =
    "AIN  1    AIN  2    AIN  3    AIN  4    AIN  5    AIN  6    AIN  7    AIN  8";
constexpr std::string_view BIT_LABEL_LINE_1 =
    "                       higher                               lower";
// The digits must stand over the bit columns of the layout header: the left 7 in column 12 = 40 -
// 4 x 7, the right 7 in column 49 = 77 - 4 x 7. Changing those constants means changing this text.
constexpr std::string_view BIT_LABEL_LINE_2 =
    "     Bit:  7   6   5   4   3   2   1   0        7   6   5   4   3   2   1   0";

void write_line(Console& console, std::string_view text) {
    console.write_text(text);
    console.write_newline();
}

void write_repeated(Console& console, std::uint8_t cp437, int count) {
    for (int i = 0; i < count; ++i) console.write_char(cp437);
}

std::uint8_t bit_char(std::uint16_t byte, int bit) {
    // Callers ask only for bits 0..7, so the upper half of the 16-bit value never shows.
    return (byte >> bit) & 1 ? BIT_ONE : BIT_ZERO;
}

// Two label lines over a bit row, then its name on the row itself.
void write_bit_labels(Console& console, int bits_row, std::string_view name) {
    // The two newlines bring the cursor to column 1 of bits_row itself, where the name goes. For
    // bits row 19 the labels fill rows 17 and 18.
    console.goto_xy(1, bits_row - 2);
    write_line(console, BIT_LABEL_LINE_1);
    write_line(console, BIT_LABEL_LINE_2);
    console.write_text(name);
}

}  // namespace

void draw_panel_screen(const PanelContext& panel) {
    Console& console = panel.console;
    // The header is written without goto_xy, so it relies on clearing to leave the cursor in the
    // top left corner.
    console.clear_screen();
    write_line(console, HEADER_LINE_1);
    write_line(console, HEADER_LINE_2);
    write_line(console, HEADER_LINE_3);
    // The length of this line differs between programs. Where the cursor ends up does not matter,
    // since the boxes and labels below set their own position.
    write_line(console, panel.settings.header_line_4);
    for (int channel = 1; channel <= CHANNEL_COUNT; ++channel) {
        const int column = panel.channels[channel].panel_column;
        draw_frame_box(console, column, OUTPUT_BOX_ROW, BOX_WIDTH, BOX_HEIGHT);
        draw_frame_box(console, column, input_box_row(panel.settings), BOX_WIDTH, BOX_HEIGHT);
    }
    console.goto_xy(LABEL_COLUMN, OUTPUT_LABEL_ROW);
    console.write_text(OUTPUT_LABELS);
    console.goto_xy(LABEL_COLUMN, input_label_row(panel.settings));
    console.write_text(INPUT_LABELS);
}

void draw_frame_box(Console& console, int x, int y, int width, int height) {
    // Goes along the top, down the right side, then down the left side and along the bottom. The
    // inside is never written. A box at (5, 3) of 4 by 4 has its corners at columns 5 and 8, rows
    // 3 and 6.
    console.goto_xy(x, y);
    console.write_char(FRAME_TOP_LEFT);
    write_repeated(console, FRAME_HORIZONTAL, width - 2);
    console.write_char(FRAME_TOP_RIGHT);
    for (int i = 1; i <= height - 2; ++i) {
        console.goto_xy(x + width - 1, y + i);
        console.write_char(FRAME_VERTICAL);
    }
    console.goto_xy(x + width - 1, y + height - 1);
    console.write_char(FRAME_BOTTOM_RIGHT);
    for (int i = 1; i <= height - 2; ++i) {
        console.goto_xy(x, y + i);
        console.write_char(FRAME_VERTICAL);
    }
    console.goto_xy(x, y + height - 1);
    console.write_char(FRAME_BOTTOM_LEFT);
    // Fills the width - 2 columns up to the right corner, which is already in place.
    write_repeated(console, FRAME_HORIZONTAL, width - 2);
}

void draw_bit_rows(const PanelContext& panel, std::int16_t out_higher, std::int16_t out_lower) {
    Console& console = panel.console;
    // The settings decide which card byte receives the panel's higher byte. The read below is not
    // swapped to match, so with looped-back ports a crossed program shows its higher output under
    // the lower input label.
    if (panel.settings.out_higher_port == DioPort::dio_higher) {
        panel.card.dio_write(out_higher, out_lower);
    } else {
        panel.card.dio_write(out_lower, out_higher);
    }
    std::uint16_t in_lower = 0;
    std::uint16_t in_higher = 0;
    // Read after the write, so inputs wired to the outputs show the bytes just sent.
    panel.card.dio_read(in_lower, in_higher);

    const int out_row = out_bits_row(panel.settings);
    const int in_row = in_bits_row(panel.settings);
    // Shifting an unsigned value keeps negative entries well defined: -1 becomes 0xFFFF and shows
    // eight ones.
    const auto out_lower_bits = static_cast<std::uint16_t>(out_lower);
    const auto out_higher_bits = static_cast<std::uint16_t>(out_higher);
    for (int k = 0; k < 8; ++k) {
        const int column = LOWER_BIT0_COLUMN - BIT_SPACING * k;
        console.goto_xy(column, out_row);
        console.write_char(bit_char(out_lower_bits, k));
        console.goto_xy(column, in_row);
        console.write_char(bit_char(in_lower, k));
    }
    for (int k = 0; k < 8; ++k) {
        const int column = HIGHER_BIT0_COLUMN - BIT_SPACING * k;
        console.goto_xy(column, out_row);
        console.write_char(bit_char(out_higher_bits, k));
        console.goto_xy(column, in_row);
        console.write_char(bit_char(in_higher, k));
    }
    write_bit_labels(console, in_row, "IN:");
    write_bit_labels(console, out_row, "OUT:");
}

void write_output_field(const PanelContext& panel, int channel) {
    const ChannelEntry& entry = panel.channels[channel];
    // One column past the frame. The six characters fill the box exactly, as in -5.120 or 10.238;
    // a wider number would run over the right side.
    panel.console.goto_xy(entry.panel_column + 1, OUTPUT_FIELD_ROW);
    panel.console.write_real(panel.channels.code_to_volts(channel, entry.dac_code), FIELD_WIDTH, FIELD_DECIMALS);
}

void write_input_field(const PanelContext& panel, int channel, std::uint16_t code) {
    panel.console.goto_xy(panel.channels[channel].panel_column + 1, input_field_row(panel.settings));
    // The flag must be tested before converting, because the remaining bits then hold no measured
    // value. The replacement text is also six wide and so covers the old voltage completely.
    if (code & ADC_NO_RESULT) {
        panel.console.write_text(NO_RESULT_FIELD);
    } else {
        panel.console.write_real(panel.channels.input_volts(channel, code), FIELD_WIDTH, FIELD_DECIMALS);
    }
}
