/*
 * Checks the panel's drawing functions by reading back the simulated screen and, for the digital
 * bytes, the port trace and the card model. The expected rows are written out here as literal text
 * rather than taken from the drawing code, so a change of layout has to be made in both places.
 * Parameterized tests cover what differs between the programs: the row where the lower half starts
 * and which port receives which output byte. The remaining tests use one program each to pin down
 * box geometry, input bits, label redrawing and voltage fields.
 */
#include "panel/panel_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel_test_fixture.h"

namespace {

// The first box begins in column 2 and the next ones follow every ten columns. Trailing blanks are
// left out, because these strings are compared with trimmed rows.
const std::string BOX_TOPS = " ╔══════╗  ╔══════╗  ╔══════╗  ╔══════╗  ╔══════╗  ╔══════╗  ╔══════╗  ╔══════╗";
const std::string BOX_SIDES = " ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║";
const std::string BOX_BOTTOMS = " ╚══════╝  ╚══════╝  ╚══════╝  ╚══════╝  ╚══════╝  ╚══════╝  ╚══════╝  ╚══════╝";
const std::string OUTPUT_LABELS = "  AOUT 1    AOUT 2    AOUT 3    AOUT 4    AOUT 5    AOUT 6    AOUT 7    AOUT 8";
const std::string INPUT_LABELS = "  AIN  1    AIN  2    AIN  3    AIN  4    AIN  5    AIN  6    AIN  7    AIN  8";
const std::string BIT_LABELS_1 = "                       higher                               lower";
const std::string BIT_LABELS_2 = "     Bit:  7   6   5   4   3   2   1   0        7   6   5   4   3   2   1   0";
// Continues after a four-character row name: 4 + 7 blanks put the first mark in column 12, where
// bit 7 of the higher byte stands.
const std::string ZERO_BITS = "       _   _   _   _   _   _   _   _        _   _   _   _   _   _   _   _";

// The header lines as whole 80-column rows.
const std::string HEADER_1 = " Testprogramm des AD/DA/IO-Interface für XT/PC/AT  von M.Uster      05.02.1990  ";
// The dashes end in column 79; the added blank is the untouched column 80.
const std::string HEADER_2 = std::string(79, '-') + " ";
const std::string HEADER_3 = "F1..F8  erniedrigt den Analog-Ausgabewert    |     <Shift> F1..F8  erhöht ihn   ";
const std::string HEADER_4 = "Digital-Ausgabe mit <D>  |  Analog-Einzelwertausgabe mit <A>   |  ENDE mit <Q>  ";

// Expected rows without trailing blanks; the lower half starts at the input label row.
std::vector<std::string> expected_panel(int input_label_row) {
    // One entry more than the screen has rows, so the index equals the row number and entry 0 goes
    // unused. Rows not filled in stay empty and are thereby expected to be blank.
    std::vector<std::string> rows(26);
    rows[7] = OUTPUT_LABELS;
    rows[8] = BOX_TOPS;
    rows[9] = BOX_SIDES;
    rows[10] = BOX_BOTTOMS;
    const auto lower = static_cast<std::size_t>(input_label_row);
    rows[lower] = INPUT_LABELS;
    rows[lower + 1] = BOX_TOPS;
    rows[lower + 2] = BOX_SIDES;
    rows[lower + 3] = BOX_BOTTOMS;
    return rows;
}

std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    // Skips UTF-8 continuation bytes, which have the form 10xxxxxx, so a two-byte letter such as ü
    // counts once.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

struct LayoutCase {
    const ProgramSettings* program;
    // Stated by hand in the cases instead of being read from the settings, so a shifted row in the
    // settings is noticed.
    int input_label_row;
};

class PanelScreenLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PanelScreenLayout, StaticScreenMatchesTheMap) {
    PanelFixture fixture(*GetParam().program);
    // Puts text on the screen first, to show that drawing clears it.
    fixture.console.write_text("leftover");
    draw_panel_screen(fixture.panel);

    EXPECT_EQ(fixture.row(1), HEADER_1);
    EXPECT_EQ(fixture.row(2), HEADER_2);
    EXPECT_EQ(fixture.row(3), HEADER_3);
    EXPECT_EQ(fixture.trimmed_row(4), "Digital-Ausgabe mit <D>  |  Analog-Einzelwertausgabe mit <A>   |  ENDE mit <Q>");
    const std::vector<std::string> expected = expected_panel(GetParam().input_label_row);
    // Rows 1..4 are the header checked above. The box sides are expected with blanks between them,
    // as no field has been written yet.
    for (int row = 5; row <= 25; ++row) EXPECT_EQ(fixture.trimmed_row(row), expected[static_cast<std::size_t>(row)]) << "row " << row;
}

TEST_P(PanelScreenLayout, BitRowsAndLabelsStandInTheirRows) {
    PanelFixture fixture(*GetParam().program);
    draw_panel_screen(fixture.panel);
    draw_bit_rows(fixture.panel, 0, 0);

    const int base = GetParam().input_label_row;
    const int out_row = base + 7;
    const int in_row = base + 11;
    EXPECT_EQ(fixture.trimmed_row(out_row - 2), BIT_LABELS_1);
    EXPECT_EQ(fixture.trimmed_row(out_row - 1), BIT_LABELS_2);
    EXPECT_EQ(fixture.trimmed_row(out_row), "OUT:" + ZERO_BITS);
    EXPECT_EQ(fixture.trimmed_row(in_row - 2), BIT_LABELS_1);
    EXPECT_EQ(fixture.trimmed_row(in_row - 1), BIT_LABELS_2);
    // "IN:" is one character shorter than "OUT:", so a blank makes up the difference.
    EXPECT_EQ(fixture.trimmed_row(in_row), "IN:" + std::string(" ") + ZERO_BITS);
    // The rows above both label pairs must stay blank; writing the labels one row too high would
    // show here.
    EXPECT_EQ(fixture.trimmed_row(out_row - 3), "");
    EXPECT_EQ(fixture.trimmed_row(in_row - 3), "");
    EXPECT_EQ(fixture.trimmed_row(in_row + 1), "");  // the command row stays empty
    // Nothing is ever written into column 80, so nothing wraps.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(fixture.pc().screen().cell(80, row), ' ') << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Programs, PanelScreenLayout,
                         ::testing::Values(LayoutCase{&IOTEST1, 11}, LayoutCase{&IOTEST2, 12},
                                           LayoutCase{&IOTEST3, 12}, LayoutCase{&IOTEST4, 12}),
                         [](const auto& case_info) { return std::string(case_info.param.program->name); });

TEST(PanelScreen, HeaderLineFourFillsAllColumnsExceptInIotest2) {
    // The same visible text; iotest2 writes it one blank shorter.
    EXPECT_EQ(utf8_length(std::string(IOTEST2.panel.header_line_4)), 79u);
    for (const ProgramSettings* program : {&IOTEST1, &IOTEST3, &IOTEST4}) {
        EXPECT_EQ(std::string(program->panel.header_line_4), HEADER_4) << program->name;
    }
    EXPECT_EQ(std::string(IOTEST2.panel.header_line_4) + " ", HEADER_4);
    PanelFixture fixture(IOTEST2);
    draw_panel_screen(fixture.panel);
    EXPECT_EQ(fixture.row(4), HEADER_4);
}

TEST(PanelScreen, FrameBoxOfAnySize) {
    PanelFixture fixture(IOTEST3);
    fixture.console.clear_screen();
    // Four rows high gives two side rows, whereas the panel's own boxes have only one, so this
    // also covers the loops that step down the sides.
    draw_frame_box(fixture.console, 5, 3, 4, 4);
    EXPECT_EQ(fixture.trimmed_row(2), "");
    EXPECT_EQ(fixture.trimmed_row(3), "    ╔══╗");
    EXPECT_EQ(fixture.trimmed_row(4), "    ║  ║");
    EXPECT_EQ(fixture.trimmed_row(5), "    ║  ║");
    EXPECT_EQ(fixture.trimmed_row(6), "    ╚══╝");
    EXPECT_EQ(fixture.trimmed_row(7), "");
}

// One row's bits as a string of 16 marks: the higher byte's bits 7..0, then the lower byte's.
std::string bit_marks(PanelFixture& fixture, int row) {
    std::string marks;
    // Runs from bit 7 down to 0, so the string reads like the screen from left to right. Anything
    // but a full block counts as 0, so a row that was never drawn also reads as all zeros.
    for (int k = 7; k >= 0; --k) marks += fixture.text_at(40 - 4 * k, row, 1) == "█" ? '1' : '0';
    for (int k = 7; k >= 0; --k) marks += fixture.text_at(77 - 4 * k, row, 1) == "█" ? '1' : '0';
    return marks;
}

// One output pair with the bytes expected on the ports and the marks expected on both bit rows.
struct BitCase {
    const ProgramSettings* program;
    std::int16_t out_higher;
    std::int16_t out_lower;
    std::uint8_t port_306;  // what the card receives
    std::uint8_t port_307;
    const char* out_marks;  // higher bits 7..0, lower bits 7..0
    const char* in_marks;   // loopback: port 0x306 comes back as "higher", 0x307 as "lower"
};

class PanelBitRows : public ::testing::TestWithParam<BitCase> {};

TEST_P(PanelBitRows, BytesGoToTheirPortsAndColumns) {
    const BitCase& c = GetParam();
    // The static frame is not drawn first, as the bit rows do not depend on it.
    PanelFixture fixture(*c.program);
    const int out_row = c.program->panel.input_label_row + 7;
    const int in_row = c.program->panel.input_label_row + 11;
    draw_bit_rows(fixture.panel, c.out_higher, c.out_lower);

    // Comparing with a one-element list also requires exactly one write to each port per call.
    EXPECT_EQ(fixture.trace.writes_to(0x306), std::vector<std::uint8_t>{c.port_306});
    EXPECT_EQ(fixture.trace.writes_to(0x307), std::vector<std::uint8_t>{c.port_307});
    EXPECT_EQ(fixture.card_model().digital_output(0x306), c.port_306);
    EXPECT_EQ(fixture.card_model().digital_output(0x307), c.port_307);
    EXPECT_EQ(bit_marks(fixture, out_row), c.out_marks);
    // The card model returns the outputs as inputs here. For IOTEST2 with -1 and 0x1A5 the higher
    // byte 0xFF comes back as the lower input and 0xA5 as the higher one, so the two halves change
    // places.
    EXPECT_EQ(bit_marks(fixture, in_row), c.in_marks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelBitRows,
    ::testing::Values(
        // out_higher = 1: column 40 on the OUT row; iotest1/2 send it to 0x307, so it returns as "lower".
        BitCase{&IOTEST1, 1, 0, 0x00, 0x01, "0000000100000000", "0000000000000001"},
        BitCase{&IOTEST2, 1, 0, 0x00, 0x01, "0000000100000000", "0000000000000001"},
        BitCase{&IOTEST3, 1, 0, 0x01, 0x00, "0000000100000000", "0000000100000000"},
        BitCase{&IOTEST4, 1, 0, 0x01, 0x00, "0000000100000000", "0000000100000000"},
        // Only the low byte counts: -1 shows and sends eight ones, 0x1A5 as 0xA5.
        BitCase{&IOTEST2, -1, 0x1A5, 0xA5, 0xFF, "1111111110100101", "1010010111111111"},
        BitCase{&IOTEST3, -1, 0x1A5, 0xFF, 0xA5, "1111111110100101", "1111111110100101"},
        BitCase{&IOTEST3, 0, 0, 0x00, 0x00, "0000000000000000", "0000000000000000"}),
    [](const auto& case_info) { return std::string(case_info.param.program->name) + "_case" + std::to_string(case_info.index); });

TEST(PanelBitRows, InputBitsComeFromThePortsAsRead) {
    PanelFixture fixture(IOTEST3);
    // Sets the inputs to values that differ from the zero outputs, so the marks cannot come from
    // looped-back output bytes.
    fixture.card_model().set_digital_input(0x307, 0x80);
    fixture.card_model().set_digital_input(0x306, 0x03);
    draw_bit_rows(fixture.panel, 0, 0);
    // 0x307 bit 7 in column 49, 0x306 bits 0 and 1 in columns 40 and 36.
    EXPECT_EQ(bit_marks(fixture, 23), "0000001110000000");
    // Each port may be read only once per call; both bits of 0x306 come from that single read.
    EXPECT_EQ(fixture.trace.reads_of(0x306), 1);
    EXPECT_EQ(fixture.trace.reads_of(0x307), 1);
}

TEST(PanelBitRows, LabelsAreWrittenAgainOnEveryCall) {
    PanelFixture fixture(IOTEST3);
    draw_bit_rows(fixture.panel, 0, 0);
    // The label rows of IOTEST3: its bit rows are 12 + 7 = 19 and 12 + 11 = 23, with the labels
    // two rows and one row above each.
    for (int row : {17, 18, 21, 22}) {
        for (int column = 1; column <= 80; ++column) fixture.pc().screen().set_cell(column, row, 'X');
    }
    draw_bit_rows(fixture.panel, 0, 0);
    // The marks behind the text survive, so a redraw writes only the label itself and does not
    // clear the rest of the row.
    EXPECT_EQ(fixture.trimmed_row(17), BIT_LABELS_1 + std::string(80 - BIT_LABELS_1.size(), 'X'));
    EXPECT_EQ(fixture.trimmed_row(18).substr(0, BIT_LABELS_2.size()), BIT_LABELS_2);
    EXPECT_EQ(fixture.trimmed_row(21), BIT_LABELS_1 + std::string(80 - BIT_LABELS_1.size(), 'X'));
}

TEST(PanelFields, VoltageFieldsSitInsideTheirBoxes) {
    PanelFixture fixture(IOTEST1);
    draw_panel_screen(fixture.panel);
    // Sets the table only. 2248 x 2.5 mV - 5.12 V = 0.5 V on the bipolar channel 1, and 4000 x 2.5
    // mV = 10 V on the unipolar channel 8.
    fixture.channels[1].dac_code = 2248;  //  0.5 V
    fixture.channels[8].dac_code = 4000;  // 10 V
    write_output_field(fixture.panel, 1);
    write_output_field(fixture.panel, 8);
    write_input_field(fixture.panel, 1, 0);               // -5.12 V
    // The low bits would convert to an ordinary voltage, so the dashes show that the flag takes
    // precedence.
    write_input_field(fixture.panel, 2, ADC_NO_RESULT | 0x7FF);  // no conversion ended
    // Reads eight columns, the full box width, so a field that overwrites either side of the frame
    // fails. 10.000 uses all six inner columns.
    EXPECT_EQ(fixture.text_at(2, 9, 8), "║ 0.500║");
    EXPECT_EQ(fixture.text_at(72, 9, 8), "║10.000║");
    // Row 13 is the input field row of IOTEST1: label row 11 plus 2.
    EXPECT_EQ(fixture.text_at(2, 13, 8), "║-5.120║");
    EXPECT_EQ(fixture.text_at(12, 13, 8), "║  ----║");
}

}  // namespace
