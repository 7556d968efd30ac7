// Menu item 3 in the four programs: the screen, the one write as typed, and
// iotest2's return without a wait.
#include <gtest/gtest.h>

#include <string>

#include "io_tests/io_tests_test_support.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::ch;

const std::string CHANNEL_PROMPT = "        Analog-Ausgabe-Kanal    (1-8) ?    : ";
const std::string CODE_PROMPT = "        Analog-Ausgabe-Wert  (0-4095) ?    : ";
const std::string KEY_TEXT = "                      Weiter mit beliebiger Taste !";

struct OutputCase {
    const ProgramSettings* program;
    int channel_row;
    int code_row;
    int key_row;  // 0: not shown
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.program->name; }

const OutputCase IOTEST1_CASE{&IOTEST1, 16, 19, 23};
const OutputCase IOTEST2_CASE{&IOTEST2, 21, 24, 0};
const OutputCase IOTEST3_CASE{&IOTEST3, 18, 21, 24};
const OutputCase IOTEST4_CASE{&IOTEST4, 18, 21, 24};

std::string name_of(const ::testing::TestParamInfo<OutputCase>& case_info) { return std::string(case_info.param.program->name); }

class SingleOutputWaiting : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SingleOutputWaiting, ShowsBothPromptsAndTheKeyTextThenWaits) {
    const OutputCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("3");
    run.keys().type("5\r");
    run.keys().type("1234\r");
    EXPECT_FALSE(run.run().has_value());  // waits for the key

    for (int row = c.channel_row; row <= 25; ++row) {
        std::string expected;
        if (row == c.channel_row) expected = CHANNEL_PROMPT + "5";
        if (row == c.code_row) expected = CODE_PROMPT + "1234";
        if (row == c.key_row) expected = KEY_TEXT;
        EXPECT_EQ(run.trimmed_row(row), expected) << "row " << row;
    }
    const std::vector<DacWrite> expected = {DacWrite{dac_ctrl_for(5), 1234}};
    EXPECT_EQ(item_dac_writes(run.trace().events(), RunEnd::waiting), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleOutputWaiting, ::testing::Values(IOTEST1_CASE, IOTEST3_CASE, IOTEST4_CASE),
                         name_of);

class SingleOutput : public ::testing::TestWithParam<OutputCase> {};

// Channel and code reach dac_write as typed, outside their ranges too.
TEST_P(SingleOutput, WritesOnceWithChannelAndCodeAsTypedAndReturnsAfterTheKey) {
    const OutputCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("3");
    run.keys().type("9\r");
    run.keys().type("5000\r");
    if (c.key_row != 0) run.keys().press(ch('x'));
    run.keys().type("0");
    ASSERT_EQ(run.run(), 0);
    const std::vector<DacWrite> expected = {DacWrite{dac_ctrl_for(9), 5000}};
    EXPECT_EQ(item_dac_writes(run.trace().events(), RunEnd::ended), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleOutput,
                         ::testing::Values(IOTEST1_CASE, IOTEST2_CASE, IOTEST3_CASE, IOTEST4_CASE), name_of);

// iotest2 neither shows the key text nor waits: the menu is back at once.
TEST(SingleOutputIotest2, ShowsTheMenuRightAfterTheWrite) {
    HeadlessRun run(IOTEST2);
    run.keys().type("3");
    run.keys().type("5\r");
    StoppingTrace trace(stop_at_write(DAC_CTRL, dac_ctrl_for(5) | 0x30, 2));
    run.pc().set_port_trace(&trace);
    run.keys().type("1234\r");
    EXPECT_THROW(run.run(), TestStopped);
    // Stopped in the write: rows 21 and 24 hold the prompts, nothing below.
    EXPECT_EQ(run.trimmed_row(21), CHANNEL_PROMPT + "5");
    EXPECT_EQ(run.trimmed_row(24), CODE_PROMPT + "1234");
    EXPECT_EQ(run.trimmed_row(25), "");

    HeadlessRun after(IOTEST2);
    after.keys().type("3");
    after.keys().type("5\r");
    after.keys().type("1234\r");
    EXPECT_FALSE(after.run().has_value());  // waits at the menu, not in the test
    EXPECT_EQ(after.trimmed_row(20), "           Ihr Wunsch ? :");
    EXPECT_EQ(after.trimmed_row(24), "");
}

}  // namespace
