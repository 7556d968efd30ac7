/*
 * Runs item 6 of the panel on a simulated PC and card, then checks the screen, the recorded port
 * events and the interrupt vectors left behind. Keys must be scripted before run_irq_monitor is
 * called, since the call does not return until a key, an exhausted script or a signal ends it. The
 * delays given with the keys are simulated nanoseconds and decide how many conversions fit in
 * before the quit. IrqFixture puts a panel on a card jumpered to a chosen line, and two helpers
 * read the trace back as channels fetched and vectors taken.
 */
#include "panel/irq_monitor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel/panel_test_fixture.h"
#include "platform/host/host_pc.h"
#include "platform/termination.h"
#include "testing/fake_port_io.h"
#include "testing/headless_run.h"

namespace {

constexpr std::uint64_t MS = 1'000'000;
// The closing bar keeps trimmed_row from cutting blanks off the last field. A bar is several bytes
// long in UTF-8, so offsets into this string come from size() and not from a count of columns.
const std::string EMPTY_FIELDS = " ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║  ║      ║";
const std::string START_FIELDS = " ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║  ║ 0.500║";

MachineConfig jumpered(int irq_line) {
    MachineConfig config = headless_machine_config();
    config.irq_line = irq_line;
    return config;
}

// The panel of one program with its item 6, on a card jumpered to irq_line.
struct IrqFixture : PanelFixture {
    // The base is built before the member, so the console, card, channels and interrupts that the
    // panel is given exist by then.
    IrqFixture(const ProgramSettings& program, int irq_line)
        : PanelFixture(program, jumpered(irq_line)), monitor(console, card, channels, interrupts, program.panel) {}

    Panel monitor;
};

// The channel of each conversion fetched inside an interrupt, from its first ADC_CTRL write (0xC1 | m).
std::vector<int> fetched_channels(const RecordingPortTrace& trace) {
    // Only the first ADC_CTRL write after each interrupt entry counts; writes by the main flow,
    // such as those of adc_start, fall outside the handler. Bits 1 to 3 hold the channel less one:
    // 0xC5 >> 1 is 0x62, & 7 gives 2, so channel 3.
    std::vector<int> channels;
    bool in_handler = false;
    bool fetched = false;
    for (const PortEvent& event : trace.events()) {
        // The comma puts both assignments under the if; without resetting fetched, the second
        // interrupt and those after it would yield no channel.
        if (event.kind == PortEvent::Kind::int_entry) in_handler = true, fetched = false;
        if (event.kind == PortEvent::Kind::iret) in_handler = false;
        if (in_handler && !fetched && event.kind == PortEvent::Kind::out && event.port == 0x303) {
            channels.push_back(((event.value >> 1) & 7) + 1);
            fetched = true;
        }
    }
    return channels;
}

std::vector<std::uint8_t> interrupt_vectors(const RecordingPortTrace& trace) {
    std::vector<std::uint8_t> vectors;
    for (const PortEvent& event : trace.events()) {
        if (event.kind == PortEvent::Kind::int_entry) vectors.push_back(event.value);
    }
    return vectors;
}

// Global, so the count outlives a test; whoever relies on it sets it to 0 first.
int sentinel_calls = 0;
void sentinel_handler(void*) { ++sentinel_calls; }

class IrqMonitor : public ::testing::TestWithParam<const ProgramSettings*> {
protected:
    // Parameters are pointers to the global settings, so a test can tell the programs apart by
    // address.
    const ProgramSettings& program() const { return *GetParam(); }
    int input_field_row() const { return program().panel.input_label_row + 2; }
};

TEST_P(IrqMonitor, EntryChoosesTheLineAndItsVector) {
    struct Case {
        const char* entry;
        int irq;
    };
    const Case cases[] = {{"3", 3}, {"2", 2}, {"7", 7}, {"0", 3},   {"1", 3},
                          {"8", 3}, {"15", 3}, {"99", 3}, {"-1", 3}, {"5", 5}};
    for (const Case& c : cases) {
        IrqFixture fixture(program(), c.irq);
        const std::uint8_t mask_before = fixture.pc().pic().mask();
        fixture.keys.type(std::string(c.entry) + "\r");
        fixture.keys.press(pc_keys::ch('q'), 2 * MS);
        fixture.monitor.run_irq_monitor();

        const auto vector = static_cast<std::uint8_t>(c.irq + 8);
        const std::vector<std::uint8_t> vectors = interrupt_vectors(fixture.trace);
        // Two empty vectors would compare equal below, so a run without interrupts has to fail
        // here.
        ASSERT_FALSE(vectors.empty()) << c.entry;
        EXPECT_EQ(vectors, std::vector<std::uint8_t>(vectors.size(), vector)) << c.entry;
        // Read-modify-write of the mask: only the chosen line's bit is cleared.
        EXPECT_EQ(fixture.trace.reads_of(0x21), 1);
        EXPECT_EQ(fixture.trace.writes_to(0x21),
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(mask_before & ~(1u << c.irq))});
        EXPECT_EQ(fixture.pc().unexpected_interrupts(), 0u);
    }
}

TEST_P(IrqMonitor, PromptAsksForTheLine) {
    IrqFixture fixture(program(), 3);
    // No key is scripted, so read_int runs out of input while the prompt still stands on the
    // screen.
    EXPECT_THROW(fixture.monitor.run_irq_monitor(), ScriptExhausted);
    const std::string expected = &program() == &IOTEST2
                                     ? "          Welcher Hardware-IRQ wird verwandt ( Default = 3 ) ?   :"
                                     : "          Welcher Hardware-IRQ wird verwandt ( Default = 3) ?   :";
    EXPECT_EQ(fixture.trimmed_row(10), expected);
    // The entry follows the prompt on its row.
    EXPECT_EQ(fixture.console.cursor_row(), 10);
    // Columns count from 1, so size() + 1 is the cell right after the colon; the cursor is one
    // further, past a blank that trimmed_row drops.
    EXPECT_EQ(fixture.console.cursor_column(), static_cast<int>(expected.size()) + 2);
    // Nothing is hooked before a number has been typed.
    EXPECT_EQ(fixture.trace.events().size(), 0u);
}

TEST_P(IrqMonitor, InputsArriveOnePerInterruptInChannelOrder) {
    IrqFixture fixture(program(), 3);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('q'), 3 * MS);
    fixture.monitor.run_irq_monitor();

    const std::vector<int> channels = fetched_channels(fixture.trace);
    // Seventeen fetches are two full rounds and one more, so the step from channel 8 back to 1 is
    // seen twice.
    ASSERT_GE(channels.size(), 17u);
    for (std::size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i], static_cast<int>(i % 8) + 1) << i;
    // Loopback: every input shows its output's start voltage.
    EXPECT_EQ(fixture.trimmed_row(9), START_FIELDS);
    EXPECT_EQ(fixture.trimmed_row(input_field_row()), START_FIELDS);
}

TEST_P(IrqMonitor, QuitDuringAConversionShowsTheLastResultDelivered) {
    IrqFixture fixture(program(), 3);
    // At 10 ms each, conversions end at about 10 and 20 ms, and q at 25 ms falls into the third.
    // The quit leaves the inner loop with the flag still set, and write_input_field then puts the
    // hand-off's old result into field 3.
    fixture.card_model().set_conversion_time_ns(10 * MS);
    fixture.card_model().set_input_volts(1, 1.0);
    fixture.card_model().set_input_volts(2, 2.0);
    fixture.card_model().set_input_volts(3, 3.0);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('q'), 25 * MS);  // two conversions end before it, the third is outstanding
    fixture.monitor.run_irq_monitor();
    const int row = input_field_row();
    // Field n begins at column 3 + 10 * (n - 1), so field 4 is at 33.
    EXPECT_EQ(fixture.text_at(3, row, 6), " 1.000");
    EXPECT_EQ(fixture.text_at(13, row, 6), " 2.000");
    EXPECT_EQ(fixture.text_at(23, row, 6), " 2.000");  // channel 2's code, shown in field 3
    EXPECT_EQ(fixture.text_at(33, row, 6), "      ");
    EXPECT_EQ(fetched_channels(fixture.trace), (std::vector<int>{1, 2}));
}

TEST_P(IrqMonitor, QuitGivesTheVectorBackAndSwitchesTheCardInterruptOff) {
    IrqFixture fixture(program(), 5);
    const InterruptVector before = fixture.pc().dos_get_vector(13);
    fixture.keys.type("5\r");
    fixture.keys.press(pc_keys::ch('q'), 2 * MS);
    fixture.monitor.run_irq_monitor();
    EXPECT_EQ(fixture.pc().dos_get_vector(13), before);
    EXPECT_FALSE(fixture.card_model().irq_enabled());
    // unhook restores the card and the vector but does not write the PIC mask, so the bit cleared
    // by enable_irq_line stays clear.
    EXPECT_EQ(fixture.pc().pic().mask() & (1u << 5), 0u);  // the line stays enabled
    // The teardown's last card writes: interrupt output off, ADC_CTRL to 0x71.
    const std::vector<PortEvent>& events = fixture.trace.events();
    // With fewer than two events the unsigned size() - 2 would wrap around. The vector is put back
    // after these two writes, but that leaves no port event.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], PortEvent::out(0x305, 0));
    EXPECT_EQ(events.back(), PortEvent::out(0x303, 0x71));

    // A second run reads the vector afresh and puts that one back.
    fixture.pc().dos_set_vector(13, InterruptVector{&sentinel_handler, nullptr});
    sentinel_calls = 0;
    fixture.trace.clear();
    fixture.keys.type("5\r");
    fixture.keys.press(pc_keys::ch('q'), 2 * MS);
    fixture.monitor.run_irq_monitor();
    // Together with the fetches checked next, zero calls show that card_isr replaces the previous
    // handler and does not chain to it.
    EXPECT_EQ(sentinel_calls, 0);
    EXPECT_FALSE(fetched_channels(fixture.trace).empty());
    // A vector remembered from the first run would fail here; each IrqHook saves what it finds
    // when constructed.
    EXPECT_EQ(fixture.pc().dos_get_vector(13), (InterruptVector{&sentinel_handler, nullptr}));
}

TEST_P(IrqMonitor, CardOnAnotherLineFillsNothingButThePanelLives) {
    IrqFixture fixture(program(), 5);  // jumpered to 5, the user says 3
    const InterruptVector before = fixture.pc().dos_get_vector(11);
    // 0x81 sets the two outermost bits. The eight cells lie 4 columns apart from 49 to 77, so both
    // ends are filled and 53 is not.
    fixture.card_model().set_digital_input(0x307, 0x81);
    fixture.keys.type("3\r");
    // Each F3 lowers output 3 by one code, so two take it from 2248 to 2246 and its field from
    // 0.500 to 0.495.
    fixture.keys.press(pc_keys::f(3), 2 * MS);
    fixture.keys.press(pc_keys::f(3), 2 * MS);
    fixture.keys.press(pc_keys::ch('d'), 2 * MS);
    fixture.keys.type("7\r9\r");
    fixture.keys.press(pc_keys::ch('q'), 2 * MS);
    fixture.monitor.run_irq_monitor();

    // No field was filled while the monitor waited; at the quit, field 1 got the
    // last result delivered, which is still the program's first (code 0).
    EXPECT_EQ(fixture.trimmed_row(input_field_row()), " ║-5.120" + EMPTY_FIELDS.substr(std::string(" ║      ").size()));
    EXPECT_TRUE(interrupt_vectors(fixture.trace).empty());
    EXPECT_EQ(fixture.channels[3].dac_code, 2246);
    EXPECT_EQ(fixture.text_at(23, 9, 6), " 0.495");
    // The bit rows went on: the digital bytes typed reached the card, the inputs are shown.
    const std::uint16_t higher_port = program().panel.out_higher_port == DioPort::dio_higher ? DIO_HIGHER : DIO_LOWER;
    // The typed bytes are written by draw_bit_rows, which runs at the top of the next pass, before
    // q is looked at. Programs differ in which port takes the higher byte.
    EXPECT_EQ(fixture.card_model().digital_output(higher_port), 7);
    EXPECT_EQ(fixture.card_model().digital_output(higher_port == 0x306 ? 0x307 : 0x306), 9);
    const int in_row = program().panel.input_label_row + 11;
    EXPECT_EQ(fixture.text_at(49, in_row, 1), "█");
    EXPECT_EQ(fixture.text_at(77, in_row, 1), "█");
    EXPECT_EQ(fixture.text_at(53, in_row, 1), "_");
    // Only one conversion was ever started, and it is still outstanding.
    EXPECT_EQ(fixture.card_model().conversions_started(), 1u);
    EXPECT_EQ(fixture.pc().dos_get_vector(11), before);
    EXPECT_FALSE(fixture.card_model().irq_enabled());
}

TEST_P(IrqMonitor, ShortestConversionStillFindsThePendingFlagSet) {
    IrqFixture fixture(program(), 3);
    // With no conversion time the interrupt comes while adc_start is still running.
    // start_conversion therefore sets the pending flag before the start; set afterwards, it would
    // overwrite the handler's clear and the monitor would wait without end.
    fixture.card_model().set_conversion_time_ns(0);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('q'), 2 * MS);
    fixture.monitor.run_irq_monitor();

    const std::vector<int> channels = fetched_channels(fixture.trace);
    ASSERT_GE(channels.size(), 9u);
    // None lost, none taken twice.
    for (std::size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i], static_cast<int>(i % 8) + 1) << i;
    // Every conversion started was fetched, but for one that may be outstanding at the quit.
    EXPECT_LE(fixture.card_model().conversions_started() - channels.size(), 1u);
    // The interrupt came inside adc_start, before its last write (0x71 | m).
    const std::vector<PortEvent>& events = fixture.trace.events();
    // The first pulse decides: an interrupt entry after it sets the result, while the closing
    // write of adc_start ends the scan with false.
    bool saw_pulse = false;
    bool interrupt_before_end_of_start = false;
    for (const PortEvent& event : events) {
        if (event.kind == PortEvent::Kind::out && event.port == 0x303 && (event.value & 0x70) == 0x10) saw_pulse = true;
        if (saw_pulse && event.kind == PortEvent::Kind::int_entry) {
            interrupt_before_end_of_start = true;
            break;
        }
        // 0xF1 masks out the channel bits: channel 3 writes 0x75, and 0x75 & 0xF1 is 0x71.
        if (saw_pulse && event.kind == PortEvent::Kind::out && event.port == 0x303 && (event.value & 0xF1) == 0x71) break;
    }
    EXPECT_TRUE(interrupt_before_end_of_start);
    EXPECT_EQ(fixture.trimmed_row(input_field_row()), START_FIELDS);
    EXPECT_EQ(fixture.pc().unexpected_interrupts(), 0u);
}

TEST_P(IrqMonitor, StartsThePanelLikeThePollingMonitor) {
    IrqFixture fixture(program(), 3);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('q'), 2 * MS);
    fixture.monitor.run_irq_monitor();
    EXPECT_EQ(fixture.trimmed_row(9), START_FIELDS);
    for (int channel = 1; channel <= 8; ++channel) {
        // Both codes show as 0.500 V, so the two groups of outputs convert differently. For the
        // first group, 2248 * 0.0025 - 5.120 = 0.500.
        EXPECT_EQ(fixture.card_model().dac_output_code(channel), channel <= 4 ? 2248 : 200);
    }
}

TEST_P(IrqMonitor, LeavingByAnExceptionStillUnhooks) {
    IrqFixture fixture(program(), 3);
    const InterruptVector before = fixture.pc().dos_get_vector(11);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('d'), 2 * MS);  // then the script ends inside the prompt
    // The exception skips the unhook call at the end of run_irq_monitor, so the destructor of
    // IrqHook has to do the work.
    EXPECT_THROW(fixture.monitor.run_irq_monitor(), ScriptExhausted);
    EXPECT_EQ(fixture.pc().dos_get_vector(11), before);
    EXPECT_FALSE(fixture.card_model().irq_enabled());
}

TEST_P(IrqMonitor, ItemSixRunsFromTheMenuAndReturnsToIt) {
    HeadlessRun run(program(), jumpered(4));
    const InterruptVector before = run.pc().dos_get_vector(12);
    run.keys().type("6");
    run.keys().type("4\r");
    run.keys().press(pc_keys::ch('q'), 2 * MS);
    run.keys().type("0");
    EXPECT_EQ(run.run(), 0);
    EXPECT_FALSE(fetched_channels(run.trace()).empty());
    // front() on an empty vector is undefined, hence the assertion first.
    ASSERT_FALSE(interrupt_vectors(run.trace()).empty());
    EXPECT_EQ(interrupt_vectors(run.trace()).front(), 12);
    EXPECT_EQ(run.pc().dos_get_vector(12), before);
    EXPECT_FALSE(run.machine().card_model()->irq_enabled());
}

// IOTEST1 is left out because its menu has no item 6.
INSTANTIATE_TEST_SUITE_P(Programs, IrqMonitor, ::testing::Values(&IOTEST2, &IOTEST3, &IOTEST4),
                         [](const auto& case_info) { return std::string(case_info.param->name); });

TEST(IrqMonitorMenu, Iotest1HasNoItemSix) {
    HeadlessRun run(IOTEST1);
    run.keys().type("6");
    run.keys().type("0");
    EXPECT_EQ(run.run(), 0);
    // The monitor reads the PIC mask when it enables its line, so no read means it never started.
    EXPECT_EQ(run.trace().reads_of(0x21), 0);
    EXPECT_TRUE(run.trace().writes_to(0x305).empty());
}

// A front end that sends SIGTERM to the process as it hands out one chosen key.
class SignallingFrontend final : public Frontend {
public:
    SignallingFrontend(HeadlessFrontend& keys, PcKey trigger) : m_keys(keys), m_trigger(trigger) {}
    std::optional<PcKey> poll_key(std::uint64_t now_ns) override {
        const std::optional<PcKey> key = m_keys.poll_key(now_ns);
        // raise returns after the handler has run, so the signal is already noted when the key
        // reaches the monitor.
        if (key && *key == m_trigger) std::raise(SIGTERM);
        return key;
    }
    std::uint64_t wait_for_key(std::uint64_t now_ns) override { return m_keys.wait_for_key(now_ns); }
    void present(const TextScreen& screen) override { m_keys.present(screen); }

private:
    HeadlessFrontend& m_keys;
    PcKey m_trigger;
};

TEST(IrqMonitorTermination, ASignalDuringTheWaitUnhooksOnTheWayOut) {
    // Without the handlers, SIGTERM would end the test process by default.
    install_termination_handlers();
    IrqFixture fixture(IOTEST3, 5);  // no interrupt arrives: the monitor waits
    const InterruptVector before = fixture.pc().dos_get_vector(11);
    SignallingFrontend frontend(fixture.keys, pc_keys::ch('x'));
    fixture.pc().attach_frontend(frontend);
    fixture.keys.type("3\r");
    fixture.keys.press(pc_keys::ch('x'), 2 * MS);
    // A fallback: if the signal went unnoticed, q would end the monitor and the missing exception
    // would fail the test.
    fixture.keys.press(pc_keys::ch('q'), 50 * MS);
    EXPECT_THROW(fixture.monitor.run_irq_monitor(), Terminated);
    EXPECT_EQ(fixture.pc().dos_get_vector(11), before);
    EXPECT_FALSE(fixture.card_model().irq_enabled());
    EXPECT_EQ(fixture.card_model().adc_ctrl(), 0x71);
    // A signal still pending could terminate a later test in the same process.
    EXPECT_EQ(pending_termination_signal(), 0);
}

// iotest3 keeps the hand-off in the monitor, iotest4 in the card interface: no visible difference.
TEST(IrqMonitorHandOff, KeptByTheMonitorOrByTheCardTheRunIsTheSame) {
    auto run = [](const ProgramSettings& program) {
        // On the heap because the panel cannot be copied and its addresses are compared after the
        // return.
        auto fixture = std::make_unique<IrqFixture>(program, 3);
        fixture->card_model().set_input_volts(6, 7.5);
        fixture->keys.type("3\r");
        fixture->keys.press(pc_keys::shift_f(2), 1 * MS);
        fixture->keys.type("a6\r2.5\r", 1 * MS);
        fixture->keys.type("d3\r4\r", 1 * MS);
        fixture->keys.press(pc_keys::ch('q'), 3 * MS);
        fixture->monitor.run_irq_monitor();
        return fixture;
    };
    const auto monitor_kept = run(IOTEST3);
    const auto card_kept = run(IOTEST4);
    // Equal sizes keep the index valid in both traces.
    ASSERT_EQ(monitor_kept->trace.events().size(), card_kept->trace.events().size());
    for (std::size_t i = 0; i < monitor_kept->trace.events().size(); ++i) {
        const PortEvent& a = monitor_kept->trace.events()[i];
        const PortEvent& b = card_kept->trace.events()[i];
        ASSERT_EQ(a, b) << "event " << i;
        ASSERT_EQ(a.time_ns, b.time_ns) << "event " << i;
    }
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(monitor_kept->row(row), card_kept->row(row)) << "row " << row;
    // Shows that the two runs really used different hand-offs; otherwise their equality would
    // prove nothing.
    EXPECT_EQ(&card_kept->monitor.irq_hand_off(), &card_kept->card.hand_off());
    EXPECT_NE(&monitor_kept->monitor.irq_hand_off(), &monitor_kept->card.hand_off());
}

// On the card's real ports with no interrupt driver loaded: the monitor says
// so and how to load it, touches no port and leaves the vectors alone, and
// a key takes the program back.
TEST(IrqMonitorWithoutDriver, SaysHowToLoadItAndReturnsOnAKey) {
    FakePortIo ports;
    HostPc pc(ports, nullptr, 3);
    HeadlessFrontend keys;
    pc.attach_frontend(keys);
    Console console(pc, IOTEST3.console);
    CardOn<HostPc> card(pc);
    InterruptServices interrupts(pc);
    ChannelTable channels(IOTEST3.real_to_code, false);
    Panel monitor(console, card, channels, interrupts, IOTEST3.panel);
    const InterruptVector vector_before = pc.dos_get_vector(IRQ_VECTOR_BASE + 3);
    // One key is enough because the driver check comes before the IRQ prompt, which would need a
    // typed line.
    keys.press(pc_keys::ch('x'));

    monitor.run_irq_monitor();

    EXPECT_EQ(keys.keys_left(), 0u);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += pc.screen().row_text(row) + "\n";
    EXPECT_NE(screen.find("Kein Interrupt-Treiber gefunden"), std::string::npos) << screen;
    EXPECT_NE(screen.find("modprobe iotest_uio base=0x300 irq=3"), std::string::npos) << screen;
    EXPECT_TRUE(ports.seen.empty());
    EXPECT_EQ(pc.dos_get_vector(IRQ_VECTOR_BASE + 3), vector_before);
    EXPECT_EQ(pc.pic().mask(), Pic8259::POWER_ON_MASK);
}

}  // namespace
