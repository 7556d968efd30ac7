// Menu item 4 in the four programs: the screen with the value right behind
// the label, the value's four columns, and a card that never answers.
#include <gtest/gtest.h>

#include <string>

#include "io_tests/io_tests_test_support.h"
#include "testing/headless_run.h"

namespace {

using pc_keys::ch;

const std::string PROMPT = "       Analog-Eingabe-Kanal  (1-8) ?     : ";
const std::string LABEL = "       Analog-Eingabe-Wert ist (digital) --->  :  ";

struct InputCase {
    const ProgramSettings* program;
    int prompt_row;
    int label_row;
    int value_column;  // the first of the value's four columns
    int key_row;
    std::string key_text;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.program->name; }

const InputCase INPUT_CASES[] = {
    {&IOTEST1, 14, 18, 50, 23, "             Weiter mit beliebiger Taste !"},
    {&IOTEST2, 17, 20, 51, 24, "                      Weiter mit beliebiger Taste !"},
    {&IOTEST3, 17, 20, 50, 24, "             Weiter mit beliebiger Taste !"},
    {&IOTEST4, 17, 20, 50, 24, "             Weiter mit beliebiger Taste !"},
};

// ADC_CTRL's first write of an adc_read of the channel: the start of a conversion.
std::uint8_t conversion_start(int channel) { return static_cast<std::uint8_t>(((channel - 1) * 2) | 0xF1); }

// The label's row with four value columns as shown.
std::string label_row_with(const InputCase& c, const std::string& four_columns) {
    return LABEL.substr(0, static_cast<std::size_t>(c.value_column - 1)) + four_columns;
}

class SingleInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SingleInput, ShowsTheValueRightBehindTheLabel) {
    const InputCase& c = GetParam();
    HeadlessRun run(*c.program);
    run.machine().card_model()->set_input_volts(5, 2.5);  // code 1000 on a unipolar input
    run.keys().type("4");
    run.keys().type("5\r");
    StoppingTrace trace(stop_at_write(ADC_CTRL, conversion_start(5), 3));
    run.pc().set_port_trace(&trace);
    EXPECT_THROW(run.run(), TestStopped);

    for (int row = c.prompt_row; row <= 25; ++row) {
        std::string expected;
        if (row == c.prompt_row) expected = PROMPT + "5";
        if (row == c.label_row) expected = label_row_with(c, "1000");
        if (row == c.key_row) expected = c.key_text;
        EXPECT_EQ(run.trimmed_row(row), expected) << "row " << row;
    }
}

// One conversion per pass, each rewriting the same four columns right-aligned.
TEST_P(SingleInput, Shows999AfterA1000InTheSameFourColumns) {
    const InputCase& c = GetParam();
    HeadlessRun run(*c.program);
    CardModel& card = *run.machine().card_model();
    card.set_input_volts(5, 2.5);
    run.keys().type("4");
    run.keys().type("5\r");
    StoppingTrace trace([&card, start = conversion_start(5), seen = 0](const PortEvent& event) mutable {
        if (event.kind != PortEvent::Kind::out || event.port != ADC_CTRL || event.value != start) return false;
        if (++seen == 2) card.set_input_volts(5, 2.4975);  // code 999 for the second pass
        return seen == 3;
    });
    run.pc().set_port_trace(&trace);
    EXPECT_THROW(run.run(), TestStopped);
    EXPECT_EQ(run.row(c.label_row), label_row_with(c, " 999") + std::string(static_cast<std::size_t>(80 - c.value_column - 3), ' '));
}

TEST_P(SingleInput, ShowsDashesWhenNoConversionEndsAndAKeyStillEndsTheTest) {
    const InputCase& c = GetParam();
    MachineConfig config = headless_machine_config();
    config.card = CardPresence::absent;
    {
        HeadlessRun run(*c.program, config);
        run.keys().type("4");
        run.keys().type("1\r");
        StoppingTrace trace(stop_at_write(ADC_CTRL, conversion_start(1), 3));
        run.pc().set_port_trace(&trace);
        EXPECT_THROW(run.run(), TestStopped);
        EXPECT_EQ(run.trimmed_row(c.label_row), label_row_with(c, "----"));
    }
    HeadlessRun run(*c.program, config);
    run.keys().type("4");
    run.keys().type("1\r");
    run.keys().press(ch('x'), 20'000'000);
    run.keys().type("0");
    EXPECT_EQ(run.run(), 0);
    EXPECT_GE(run.trace().writes_to(ADC_CTRL).size(), 3u * 8u);  // several conversions, each eight writes or more
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleInput, ::testing::ValuesIn(INPUT_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.program->name); });

// Output 6 is wired back to input 6: item 3's code comes back through item 4.
TEST(SingleInputLoopback, ShowsTheCodeItem3WroteToTheSameChannel) {
    HeadlessRun run(IOTEST3);
    run.keys().type("3");
    run.keys().type("6\r");
    run.keys().type("1234\r");
    run.keys().press(ch('x'));
    run.keys().type("4");
    run.keys().type("6\r");
    StoppingTrace trace(stop_at_write(ADC_CTRL, conversion_start(6), 2));
    run.pc().set_port_trace(&trace);
    EXPECT_THROW(run.run(), TestStopped);
    EXPECT_EQ(run.trimmed_row(20), LABEL.substr(0, 49) + "1234");
}

}  // namespace
