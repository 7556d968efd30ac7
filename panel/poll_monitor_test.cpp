/*
 * Runs the polling monitor on the simulated card with scripted keys, then checks the recorded port
 * writes, the channel table and the screen text. Keys are queued before the monitor starts,
 * because run_poll_monitor returns only after a quit key. Since a pass converts eight inputs and
 * writes each digital port once, the tests count passes from the trace. The parameterised tests
 * run for four programs, whose panels may place the input rows differently.
 */
#include "panel/poll_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel/panel_test_fixture.h"
#include "testing/headless_run.h"

namespace {

constexpr std::uint64_t MS = 1'000'000;

// The fields sit two rows below the labels: label row 12 gives row 14.
int input_field_row(const ProgramSettings& program) { return program.panel.input_label_row + 2; }

// Conversions started on the bus: writes of a start pulse (bit 6 clear, bit 4 set) to ADC_CTRL.
int conversions(const RecordingPortTrace& trace) {
    int count = 0;
    // The mask covers bit 5 as well: 0x13 counts as a start, 0x33 and 0x53 do not.
    for (const std::uint8_t value : trace.writes_to(0x303)) count += (value & 0x70) == 0x10;
    return count;
}

class PollMonitor : public ::testing::TestWithParam<const ProgramSettings*> {
protected:
    const ProgramSettings& program() const { return *GetParam(); }
};

TEST_P(PollMonitor, StartCodesAreWrittenInChannelOrderBeforeAnyInputIsRead) {
    PanelFixture fixture(program());
    fixture.keys.type("q");
    run_poll_monitor(fixture.panel);

    // The first bus accesses: eight DAC loads, 1..8, then the digital outputs, then conversions.
    const std::vector<PortEvent>& events = fixture.trace.events();
    // Eight loads of six writes make events 0 to 47, and the two digital writes are 48 and 49.
    // ASSERT stops here on a shorter trace, before the indexing below could run past its end.
    ASSERT_GE(events.size(), 8u * 6u + 2u);
    for (int channel = 1; channel <= 8; ++channel) {
        // Outputs 1 to 4 have their 0 V at code 2048, outputs 5 to 8 at code 0; 200 steps are
        // added to either.
        const int code = channel <= 4 ? 2248 : 200;
        const auto c = static_cast<std::uint8_t>(channel - 1);
        // One load: select the channel, low byte, high byte, then bit 4 raised and dropped while
        // bit 5 is set, and last the bare channel number again. Code 2248 is 0x8C8, so its bytes
        // are 0xC8 and 0x08.
        const std::vector<PortEvent> expected = {
            PortEvent::out(0x302, c),
            PortEvent::out(0x300, static_cast<std::uint8_t>(code & 0xFF)),
            PortEvent::out(0x301, static_cast<std::uint8_t>(code >> 8)),
            PortEvent::out(0x302, static_cast<std::uint8_t>(c | 0x30)),
            PortEvent::out(0x302, static_cast<std::uint8_t>(c | 0x20)),
            PortEvent::out(0x302, c)};
        // Channel 2, for example, takes events 6 to 11.
        const std::vector<PortEvent> seen(events.begin() + 6 * (channel - 1), events.begin() + 6 * channel);
        EXPECT_EQ(seen, expected) << "channel " << channel;
        EXPECT_EQ(fixture.channels[channel].dac_code, code);
    }
    EXPECT_EQ(events[48], PortEvent::out(0x306, 0));
    EXPECT_EQ(events[49], PortEvent::out(0x307, 0));
    const std::string fields = " ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║";
    EXPECT_EQ(fixture.trimmed_row(9), fields);
    // Loopback: every input follows its output.
    EXPECT_EQ(fixture.trimmed_row(input_field_row(program())), fields);
    for (int channel = 1; channel <= 8; ++channel) EXPECT_EQ(fixture.channels[channel].in_code, channel <= 4 ? 2248 : 200);
}

TEST_P(PollMonitor, FirstPassWritesDigitalZerosWhateverWasThere) {
    PanelFixture fixture(program());
    fixture.card.dio_write(0x5A, 0xA5);
    // Drops the preparing writes, so that the trace holds the monitor's own writes only.
    fixture.trace.clear();
    fixture.keys.type("q");
    run_poll_monitor(fixture.panel);
    EXPECT_EQ(fixture.trace.writes_to(0x306), std::vector<std::uint8_t>{0});
    EXPECT_EQ(fixture.trace.writes_to(0x307), std::vector<std::uint8_t>{0});
    EXPECT_EQ(fixture.card_model().digital_output(0x306), 0);
    EXPECT_EQ(fixture.card_model().digital_output(0x307), 0);
}

TEST_P(PollMonitor, InputsShowInVoltsInTheirFields) {
    PanelFixture fixture(program());
    // A step is 2.5 mV. Inputs 1 to 4 count from -5.12 V, so 0 V is 5.12 / 0.0025 = 2048; inputs 5
    // to 8 count from 0 V, so 10 V is 4000.
    fixture.card_model().set_input_volts(3, 0.0);   // code 2048
    fixture.card_model().set_input_volts(6, 10.0);  // code 4000
    fixture.card_model().set_input_volts(1, -5.12); // code 0
    fixture.card_model().set_input_volts(8, 0.0);   // code 0
    fixture.keys.type("q");
    run_poll_monitor(fixture.panel);
    const int row = input_field_row(program());
    EXPECT_EQ(fixture.channels[3].in_code, 2048);
    EXPECT_EQ(fixture.channels[6].in_code, 4000);
    // The fields are ten columns apart, starting at column 3: input 3 is at 23, input 6 at 53.
    EXPECT_EQ(fixture.text_at(23, row, 6), " 0.000");
    EXPECT_EQ(fixture.text_at(53, row, 6), "10.000");
    EXPECT_EQ(fixture.text_at(3, row, 6), "-5.120");
    EXPECT_EQ(fixture.text_at(73, row, 6), " 0.000");
}

TEST_P(PollMonitor, QuitEndsTheMonitorAfterThePassThatTookIt) {
    struct Case {
        const char* keys;
        int passes;
    };
    // The capitals Q, D and A neither quit nor open a prompt; like x, each just uses up a pass.
    for (const Case& c : {Case{"q", 1}, Case{"xq", 2}, Case{"QDAq", 4}}) {
        PanelFixture fixture(program());
        fixture.keys.type(c.keys);
        run_poll_monitor(fixture.panel);
        EXPECT_EQ(conversions(fixture.trace), 8 * c.passes) << c.keys;
        EXPECT_EQ(static_cast<int>(fixture.trace.writes_to(0x306).size()), c.passes) << c.keys;
        EXPECT_EQ(fixture.keys.keys_left(), 0u);
    }
}

TEST_P(PollMonitor, KeysWaitingTogetherAreTakenOnePerPass) {
    PanelFixture fixture(program());
    for (int i = 0; i < 3; ++i) fixture.keys.press(pc_keys::f(2));
    fixture.keys.type("q");
    run_poll_monitor(fixture.panel);
    // Each F2 takes one step off output 2: 2248 - 3 = 2245.
    EXPECT_EQ(fixture.channels[2].dac_code, 2245);
    EXPECT_EQ(conversions(fixture.trace), 8 * 4);
    // Each pass converts before it takes its key: the last one saw the third step.
    EXPECT_EQ(fixture.channels[2].in_code, 2245);
}

TEST_P(PollMonitor, PassesGoOnWhileNoKeyIsWaiting) {
    PanelFixture fixture(program());
    fixture.keys.press(pc_keys::ch('q'), 20 * MS);
    run_poll_monitor(fixture.panel);
    EXPECT_GT(conversions(fixture.trace), 8 * 10);
    // No remainder means that the quit key did not cut a pass short.
    EXPECT_EQ(conversions(fixture.trace) % 8, 0);
}

TEST_P(PollMonitor, AbsentCardShowsNoResultAndQuitStillWorks) {
    MachineConfig config = headless_machine_config();
    config.card = CardPresence::absent;
    PanelFixture fixture(program(), config);
    // F1 would step output 1; pressing it first shows that a stepping key does not hang the panel
    // without a card.
    fixture.keys.press(pc_keys::f(1), 5 * MS);
    fixture.keys.press(pc_keys::ch('q'), 5 * MS);
    run_poll_monitor(fixture.panel);
    const std::string marks = " ║  ----║  ║  ----║  ║  ----║  ║  ----║  ║  ----║  ║  ----║  ║  ----║  ║  ----║";
    EXPECT_EQ(fixture.trimmed_row(input_field_row(program())), marks);
    // The digital inputs float high: all sixteen input bits read 1.
    const int in_row = program().panel.input_label_row + 11;
    EXPECT_EQ(fixture.trimmed_row(in_row),
              "IN:        █   █   █   █   █   █   █   █        █   █   █   █   █   █   █   █");
}

TEST_P(PollMonitor, ItemFiveRunsFromTheMenuAndReturnsToIt) {
    HeadlessRun run(program());
    run.keys().type("5");
    run.keys().press(pc_keys::shift_f(1), 2 * MS);
    run.keys().press(pc_keys::ch('q'), 2 * MS);
    run.keys().type("0");
    EXPECT_EQ(run.run(), 0);
    EXPECT_GT(conversions(run.trace()), 0);
    // The panel's last load of output 1 was 2249; the shut-down then puts it back to 2048.
    std::vector<std::uint8_t> low_bytes = run.trace().writes_to(0x300);
    // Shift-F1 raises 2248 to 2249, which is 0x8C9, so 0xC9 among the low bytes proves the step
    // was loaded.
    EXPECT_NE(std::find(low_bytes.begin(), low_bytes.end(), 0xC9), low_bytes.end());
    EXPECT_EQ(run.machine().card_model()->dac_output_code(1), 2048);
}

// A technician rehearses a bad card: the panel shows what the faults make of the inputs.
TEST(PollMonitorFaults, InjectedFaultsShowInTheInputFields) {
    MachineConfig config = headless_machine_config();
    // Input 2 stuck at 4095 shows (4095 - 2048) * 2.5 mV = 5.118 V. Input 7 gets 200 - 200 = code
    // 0. Dead output 4 leaves 0 V on input 4, while row 9 still shows the 0.500 that was
    // commanded.
    for (const char* fault : {"ain:2:stuck:4095", "ain:7:offset:-200", "aout:4:dead"}) ASSERT_TRUE(config.faults.add(fault));
    PanelFixture fixture(IOTEST3, config);
    fixture.keys.type("q");
    run_poll_monitor(fixture.panel);
    EXPECT_EQ(fixture.trimmed_row(9), " ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║");
    EXPECT_EQ(fixture.trimmed_row(input_field_row(IOTEST3)),
              " ║ 0.500║  ║ 5.118║  ║ 0.500║  ║ 0.000║  ║ 0.500║  ║ 0.500║  ║ 0.000║  ║ 0.500║");
}

// The program's name becomes the test's suffix; GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Programs, PollMonitor, ::testing::Values(&IOTEST1, &IOTEST2, &IOTEST3, &IOTEST4),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

}  // namespace
