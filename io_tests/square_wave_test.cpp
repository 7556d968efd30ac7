// Menu item 1 in the four programs: the screen while the square wave runs,
// and the dac_write calls it makes.
#include <gtest/gtest.h>

#include <string>

#include "io_tests/io_tests.h"
#include "io_tests/io_tests_test_support.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::ch;

struct SquareCase {
    const ProgramSettings* program;
    // Stated here instead of being read from the program's settings, so a changed setting fails
    // the test.
    std::uint16_t low_code;
    int prompt_row;
    std::string prompt_row_text;  // trimmed, with channel 5 typed
    int toggle_row;
    std::string toggle_text;  // trimmed
    int key_row;
    std::string key_text;
    int cursor_column;
    int cursor_row;
};

// googletest finds this overload by argument lookup and prints the program's name for a failing
// parameter.
void PrintTo(const SquareCase& c, std::ostream* out) { *out << c.program->name; }

// In iotest1, iotest3 and iotest4 the prompt continues the menu's own row, so the expected text
// starts with the menu's question. The cursor stands in column 1 of the row below the key text
// there; in iotest2 it stays right behind the 38 characters of that text, in column 39.
const SquareCase SQUARE_CASES[] = {
    {&IOTEST1, 0, 15, "          Ihr Wunsch ? : Analog-Ausgabe-Kanal ? (1-8) : 5", 19,
     "                      Ausgang toggelt gerade ...", 23, "                      Weiter mit beliebiger Taste !", 1, 24},
    {&IOTEST2, 1, 19, "       Analog-Ausgabe-Kanal ? (1-8) : 5", 22, "           Ausgang toggelt gerade ...", 25,
     "         Weiter mit beliebiger Taste !", 39, 25},
    {&IOTEST3, 0, 18, "           Ihr Wunsch ? : Analog-Ausgabe-Kanal ? (1-8) : 5", 21,
     "                      Ausgang toggelt gerade ...", 24, "                      Weiter mit beliebiger Taste !", 1, 25},
    {&IOTEST4, 0, 18, "           Ihr Wunsch ? : Analog-Ausgabe-Kanal ? (1-8) : 5", 21,
     "                      Ausgang toggelt gerade ...", 24, "                      Weiter mit beliebiger Taste !", 1, 25},
};

class SquareWave : public ::testing::TestWithParam<SquareCase> {};

TEST_P(SquareWave, ScreenWhileTogglingHasThePromptTheTwoTextsAndTheCursorInPlace) {
    const SquareCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("1");
    run.keys().type("5\r");
    // Stop inside the loop: the tenth dac_write to channel 5 (the first is the start-up's).
    StoppingTrace trace(stop_at_write(DAC_CTRL, dac_ctrl_for(5) | 0x30, 10));
    run.pc().set_port_trace(&trace);
    // No ending key is typed, so only the trace ends the loop. The tenth match is the ninth write
    // of the loop, the low one of the fifth pass.
    EXPECT_THROW(run.run(), TestStopped);

    // Rows without an expected text must be blank, so a wrong number of line ends shows up as a
    // shifted row.
    for (int row = c.prompt_row; row <= 25; ++row) {
        std::string expected;
        if (row == c.prompt_row) expected = c.prompt_row_text;
        if (row == c.toggle_row) expected = c.toggle_text;
        if (row == c.key_row) expected = c.key_text;
        EXPECT_EQ(run.trimmed_row(row), expected) << "row " << row;
    }
    EXPECT_EQ(run.pc().screen().cursor_column(), c.cursor_column);
    EXPECT_EQ(run.pc().screen().cursor_row(), c.cursor_row);
}

TEST_P(SquareWave, WritesLowAndHighByTurnsAndEndsOnTheHighCodeAfterAKey) {
    const SquareCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("1");
    run.keys().type("5\r");
    run.keys().press(ch('x'), 3'000'000);  // some 100 passes later
    // Taken by the menu after the test has returned; it ends the program, and run gives 0.
    run.keys().type("0");
    ASSERT_EQ(run.run(), 0);

    const std::vector<DacWrite> writes = item_dac_writes(run.trace().events(), RunEnd::ended);
    ASSERT_GE(writes.size(), 20u);
    // An even count proves that the key did not cut a pass in half. With the alternation below it
    // also fixes the last write: of 20 writes, index 19 is odd and so high.
    ASSERT_EQ(writes.size() % 2, 0u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto code = static_cast<std::uint16_t>(i % 2 == 0 ? c.low_code : SQUARE_HIGH);
        const DacWrite expected{dac_ctrl_for(5), code};
        ASSERT_EQ(writes[i], expected) << "write " << i;
    }
}

// The generator's result becomes part of the test name, so program names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, SquareWave, ::testing::ValuesIn(SQUARE_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.program->name); });

// The channel goes to dac_write as typed, without a message.
TEST(SquareWaveChannel, IsPassedOnUncheckedOutsideOneToEight) {
    for (const auto& [typed, channel] : {std::pair{"9", 9}, {"0", 0}, {"-3", -3}, {"300", 300}}) {
        HeadlessRun run(IOTEST3);
        run.keys().type("1");
        run.keys().type(std::string(typed) + "\r");
        run.keys().press(ch('x'), 200'000);
        run.keys().type("0");
        ASSERT_EQ(run.run(), 0) << typed;
        const std::vector<DacWrite> writes = item_dac_writes(run.trace().events(), RunEnd::ended);
        // Without this check, an item that wrote nothing would pass the loop below.
        ASSERT_FALSE(writes.empty()) << typed;
        for (const DacWrite& write : writes) EXPECT_EQ(write.ctrl, dac_ctrl_for(channel)) << typed;
        // Row 24 held iotest3's key text during the test, so a blank row shows that the screen was
        // redrawn.
        EXPECT_EQ(run.trimmed_row(24), "") << typed;  // the menu again, no message
    }
}

}  // namespace
