// Menu item 2 in the four programs: the screen while the sine plays, the
// codes it writes period by period, and iotest1's real channel.
#include <gtest/gtest.h>

#include <string>

#include "io_tests/io_tests.h"
#include "io_tests/io_tests_test_support.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::ch;

const std::string KEY_TEXT = "          Weiter mit beliebiger Taste !";

struct SineCase {
    const ProgramSettings* program;
    int prompt_row;
    std::string prompt_row_text;  // trimmed, with channel 3 typed
    int running_row;
    std::string running_text;  // trimmed
    int key_row;
};

void PrintTo(const SineCase& c, std::ostream* out) { *out << c.program->name; }

const SineCase SINE_CASES[] = {
    {&IOTEST1, 20, "           Analog-Ausgabe-Kanal  (1-8) : ? 3", 22,
     "          Sinuswerte werden gerade ausgegeben ...", 24},
    {&IOTEST2, 17, "       Analog-Ausgabe-Kanal ? (1-8) : 3", 20, "        Sinuswerte werden gerade ausgegeben ...", 25},
    {&IOTEST3, 21, "           Analog-Ausgabe-Kanal ? (1-8) : 3", 22,
     "          Sinuswerte werden gerade ausgegeben ...", 25},
    {&IOTEST4, 21, "           Analog-Ausgabe-Kanal ? (1-8) : 3", 22,
     "          Sinuswerte werden gerade ausgegeben ...", 25},
};

SineTable table_of(const ProgramSettings& program) {
    const SineWaveSettings& s = program.io_tests.sine_wave;
    return build_sine_table(s.angle, s.arithmetic, s.real_to_code);
}

class SineWave : public ::testing::TestWithParam<SineCase> {};

TEST_P(SineWave, ScreenWhilePlayingHasThePromptTheTwoTextsAndTheCursorBehindTheLast) {
    const SineCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("2");
    run.keys().type("3\r");
    StoppingTrace trace(stop_at_write(DAC_CTRL, dac_ctrl_for(3) | 0x30, 150));
    run.pc().set_port_trace(&trace);
    EXPECT_THROW(run.run(), TestStopped);

    for (int row = c.prompt_row; row <= 25; ++row) {
        std::string expected;
        if (row == c.prompt_row) expected = c.prompt_row_text;
        if (row == c.running_row) expected = c.running_text;
        if (row == c.key_row) expected = KEY_TEXT;
        EXPECT_EQ(run.trimmed_row(row), expected) << "row " << row;
    }
    EXPECT_EQ(run.pc().screen().cursor_column(), 40);
    EXPECT_EQ(run.pc().screen().cursor_row(), c.key_row);
}

// A key typed in the middle of a period ends the test only after index 99.
TEST_P(SineWave, PlaysWholePeriodsOfTheTableAndLeavesTheChannelOn1922) {
    const SineCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.keys().type("2");
    run.keys().type("3\r");
    run.keys().press(ch('x'), 1'234'567);
    run.keys().type("0");
    ASSERT_EQ(run.run(), 0);

    const std::vector<DacWrite> writes = item_dac_writes(run.trace().events(), RunEnd::ended);
    ASSERT_GE(writes.size(), 200u);
    ASSERT_EQ(writes.size() % SINE_POINTS, 0u);
    const SineTable table = table_of(*c.program);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const DacWrite expected{dac_ctrl_for(3), static_cast<std::uint16_t>(table[i % SINE_POINTS])};
        ASSERT_EQ(writes[i], expected) << "write " << i;
    }
    EXPECT_EQ(writes.back().code, 1922);
}

INSTANTIATE_TEST_SUITE_P(Programs, SineWave, ::testing::ValuesIn(SINE_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.program->name); });

// iotest1 reads the channel as a real number and rounds it, halves to even, at every write.
TEST(SineWaveRealChannel, IsRoundedHalvesToEvenAtEveryWrite) {
    for (const auto& [typed, channel] : {std::pair{"2.5", 2}, {"3.5", 4}, {"4.4", 4}, {"-0.5", 0}, {"9", 9}}) {
        HeadlessRun run(IOTEST1);
        run.keys().type("2");
        run.keys().type(std::string(typed) + "\r");
        run.keys().press(ch('x'));
        run.keys().type("0");
        ASSERT_EQ(run.run(), 0) << typed;
        const std::vector<DacWrite> writes = item_dac_writes(run.trace().events(), RunEnd::ended);
        ASSERT_FALSE(writes.empty()) << typed;
        for (const DacWrite& write : writes) ASSERT_EQ(write.ctrl, dac_ctrl_for(channel)) << typed;
    }
}

// A channel that does not fit 16 bits is refused at the entry like the
// console's overflow, so no write ever sees it; the edge goes by the rounding.
TEST(SineWaveRealChannel, OutOfSixteenBitsIsAnsweredWithOverflowAndThePromptAgain) {
    for (const auto& [typed, refused] : {std::pair{"40000", true}, {"32767.5", true}, {"-32768.6", true},
                                          {"1e300", true}, {"32767.4", false}, {"-32768.5", false}}) {
        HeadlessRun run(IOTEST1);
        run.keys().type("2");
        run.keys().type(std::string(typed) + "\r");
        run.keys().type("6\r");
        StoppingTrace trace(stop_at_write(DAC_CTRL, 0x35, 2));  // channel 6, its first write after start-up
        run.pc().set_port_trace(&trace);
        if (!refused) {
            // The channel is taken: the sine plays on it, and "6" is no entry but nothing else waits.
            run.keys().press(ch('x'));
            EXPECT_FALSE(run.run().has_value()) << typed;
            const std::vector<DacWrite> writes = item_dac_writes(trace.events(), RunEnd::waiting);
            ASSERT_FALSE(writes.empty()) << typed;
            const int channel = std::string(typed) == "32767.4" ? 32767 : -32768;
            EXPECT_EQ(writes.front().ctrl, dac_ctrl_for(channel)) << typed;
            continue;
        }
        EXPECT_THROW(run.run(), TestStopped) << typed;
        // Prompt, overflow, correction and the prompt again, scrolled up by the texts below them.
        EXPECT_EQ(run.trimmed_row(17), "           Analog-Ausgabe-Kanal  (1-8) : ? " + std::string(typed)) << typed;
        EXPECT_EQ(run.trimmed_row(18), "Überlauf") << typed;
        EXPECT_EQ(run.trimmed_row(19), "Korrigieren Sie die Eingabe") << typed;
        EXPECT_EQ(run.trimmed_row(20), "           Analog-Ausgabe-Kanal  (1-8) : ? 6") << typed;
        EXPECT_EQ(item_dac_writes(trace.events(), RunEnd::stopped).size(), 0u) << typed;  // stopped at the first
    }
}

}  // namespace
