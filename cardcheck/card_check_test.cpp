/*
 * Runs the card check against a simulated machine with chosen faults and compares the report with
 * what was injected. Tests of faults and tolerances go through check(), which builds a machine,
 * runs it and returns the report; failures() then reduces that to the failing rows, so an exact
 * comparison also shows that nothing else was reported. The interrupt and signal tests keep the
 * machine, because they read its port trace, mask and card outputs after the run.
 */
#include "cardcheck/card_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card/card_routines.h"
#include "cardcheck/check_report.h"
#include "platform/interrupt_services.h"
#include "platform/sim/sim_machine.h"
#include "platform/termination.h"
#include "testing/recording_port_trace.h"

namespace {
MachineConfig config_with(const std::vector<const char*>& faults, int irq_line = 3) {
    MachineConfig config;
    config.pace = Pace::unpaced;
    config.irq_line = irq_line;
    // A specification the fault list refuses is recorded as a test failure, but the loop goes on
    // and the configuration is still returned.
    for (const char* fault : faults) EXPECT_TRUE(config.faults.add(fault)) << fault;
    return config;
}

// One simulated machine with the card routines and a check's setup on it.
struct CheckedMachine {
    // Members are initialised in the order of their declaration, and the card needs the machine's
    // pc(), so machine must stay declared before card. std::get throws if create() returned
    // anything but a machine. The clock lambda holds this, so the object must stay where it was
    // constructed.
    explicit CheckedMachine(const MachineConfig& config)
        : machine(std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, "cardcheck")))), card(machine->pc()) {
        machine->pc().set_port_trace(&trace);
        setup.now_ns = [this] { return machine->pc().now_ns(); };
    }
    CardCheckReport run() { return run_card_check(machine->pc(), card, setup); }

    std::unique_ptr<SimMachine> machine;
    CardOn<SimPc> card;
    RecordingPortTrace trace;
    CardCheckSetup setup;
};

// Each call has a machine of its own, so neither faults nor card state carry over from one call to
// the next.
CardCheckReport check(const std::vector<const char*>& faults, int tolerance = 2) {
    CheckedMachine checked(config_with(faults));
    checked.setup.tolerance_lsb = tolerance;
    return checked.run();
}

// The failing rows by name, with their value; every other row passed.
std::map<std::string, std::string> failures(const CardCheckReport& report) {
    std::map<std::string, std::string> failed;
    for (const ReportRow& row : report_rows(report)) {
        if (!row.passed) failed[row.what] = row.value;
    }
    return failed;
}

TEST(CardCheck, HealthyCardPassesEveryCheck) {
    const CardCheckReport report = check({});
    EXPECT_TRUE(report.passed());
    EXPECT_EQ(failures(report), (std::map<std::string, std::string>{}));
    EXPECT_EQ(report.irq.lines, std::vector<int>{3});
    for (const AnalogResult& channel : report.analog) EXPECT_EQ(channel.max_error_lsb, 0) << channel.channel;
    EXPECT_EQ(report.conversions.without_result, 0);
    EXPECT_GT(report.conversions.count, 8 * 20);
    // A polled conversion on the AT: 57.5 us each.
    EXPECT_DOUBLE_EQ(report.conversions.min_us, 57.5);
    EXPECT_DOUBLE_EQ(report.conversions.max_us, 57.5);
}

TEST(CardCheck, EachInjectedFaultIsFoundAndNamedAndNothingElse) {
    // One case is one run. A crossed pair is one fault but fails two rows, one per channel.
    // Digital faults share a single row, so their findings stand in one value, stuck bits first,
    // and a pair given as 3,2 comes back in rising order. A gain of 1.01 is off by about 0.01 x
    // 4095 = 40.95 at the top, shown as 41.
    const struct {
        std::vector<const char*> faults;
        std::map<std::string, std::string> failed;
    } cases[] = {
        {{"aout:1:dead"}, {{"analog 1", "output 1 dead (input stays at 0 V)"}}},
        {{"aout:7:dead"}, {{"analog 7", "output 7 dead (input stays at 0 V)"}}},
        {{"ain:2:stuck:1000"}, {{"analog 2", "input 2 stuck at 1000"}}},
        {{"ain:8:stuck:4095"}, {{"analog 8", "input 8 stuck at 4095"}}},
        {{"analog:1,4:crossed"}, {{"analog 1", "crossed: output 1 moves input 4"}, {"analog 4", "crossed: output 4 moves input 1"}}},
        {{"analog:3,6:crossed"}, {{"analog 3", "crossed: output 3 moves input 6"}, {"analog 6", "crossed: output 6 moves input 3"}}},
        {{"ain:5:offset:5"}, {{"analog 5", "offset 5.0 LSB"}}},
        {{"ain:2:offset:-3"}, {{"analog 2", "offset -3.0 LSB"}}},
        {{"ain:6:gain:1.01"}, {{"analog 6", "gain 1.010 (41 LSB at full scale)"}}},
        {{"ain:1:gain:0.99"}, {{"analog 1", "gain 0.990 (-41 LSB at full scale)"}}},
        {{"dio:0:stuck0"}, {{"digital 0x306/0x307", "bit 0 stuck at 0"}}},
        {{"dio:15:stuck1"}, {{"digital 0x306/0x307", "bit 15 stuck at 1"}}},
        {{"dio:7,8:shorted"}, {{"digital 0x306/0x307", "bits 7 and 8 shorted"}}},
        {{"dio:3,2:shorted", "dio:11:stuck1"}, {{"digital 0x306/0x307", "bit 11 stuck at 1; bits 2 and 3 shorted"}}},
        {{"irq:none"}, {{"interrupt", "none arrives"}}},
        {{"aout:2:dead", "ain:5:stuck:9", "dio:4:stuck0", "irq:none"},
         {{"analog 2", "output 2 dead (input stays at 0 V)"},
          {"analog 5", "input 5 stuck at 9"},
          {"digital 0x306/0x307", "bit 4 stuck at 0"},
          {"interrupt", "none arrives"}}},
    };
    for (const auto& c : cases) {
        const CardCheckReport report = check(c.faults);
        EXPECT_EQ(failures(report), c.failed) << c.faults.front();
        EXPECT_EQ(report.failed_checks(), static_cast<int>(c.failed.size())) << c.faults.front();
    }
}

TEST(CardCheck, GainAndOffsetAreTakenFromTheLineFit) {
    const CardCheckReport report = check({"ain:4:gain:1.002", "ain:4:offset:-4"});
    const AnalogResult& channel = report.analog[3];
    // Both faults are present, but there is one fault code: gain takes it, while the finding's
    // text begins with the offset.
    EXPECT_EQ(channel.fault, AnalogFault::gain);
    EXPECT_NEAR(channel.gain, 1.002, 0.0002);
    EXPECT_NEAR(channel.offset_lsb, -4.0, 0.6);
    EXPECT_EQ(channel.finding.rfind("offset -", 0), 0u) << channel.finding;
}

TEST(CardCheck, NoiseWithinTheTolerancePassesAndBeyondItFailsTheSameWayForTheSameSeed) {
    // An error equal to the tolerance still passes: noise of 2 gives a largest error of 2 against
    // the default limit of 2.
    const CardCheckReport within = check({"ain:3:noise:2"});
    EXPECT_TRUE(within.passed());
    EXPECT_EQ(within.analog[2].max_error_lsb, 2);  // the noise was there
    const CardCheckReport beyond = check({"ain:3:noise:8"});
    EXPECT_EQ(failures(beyond), (std::map<std::string, std::string>{{"analog 3", "error up to 8 LSB (noise)"}}));
    // A second run on a new machine must give the same document character for character, so the
    // noise has to repeat exactly.
    EXPECT_EQ(report_json(check({"ain:3:noise:8"}), "sim", "1"), report_json(beyond, "sim", "1"));
    // A wider tolerance takes the same noise.
    EXPECT_TRUE(check({"ain:3:noise:8"}, 8).passed());
}

TEST(CardCheck, NoCardAnswers) {
    MachineConfig config = config_with({});
    config.card = CardPresence::absent;
    CheckedMachine checked(config);
    const CardCheckReport report = checked.run();
    EXPECT_FALSE(report.card_answers);
    EXPECT_FALSE(report.passed());
    EXPECT_EQ(verdict_line(report), "cardcheck: no card answers at 0x300-0x307\n");
}

// The 8259's mask as it was and each searched line unmasked alone; the vectors untouched afterwards.
void expect_search_leaves_everything_as_it_was(CheckedMachine& checked) {
    // Port 0x21 is the 8259's mask register. Each of the six lines writes it twice, to open the
    // line and to restore the mask, hence 12 writes.
    const std::vector<std::uint8_t> masks = checked.trace.writes_to(0x21);
    // ASSERT returns from this helper only, which is enough to keep the indexing below within the
    // list.
    ASSERT_EQ(masks.size(), 12u);
    for (int line = 2; line <= 7; ++line) {
        EXPECT_EQ(masks[static_cast<std::size_t>(2 * (line - 2))], static_cast<std::uint8_t>((0xB8 | 0xFC) & ~(1u << line))) << line;
        EXPECT_EQ(masks[static_cast<std::size_t>(2 * (line - 2) + 1)], 0xB8) << line;
    }
}

TEST(CardCheck, InterruptSearchFindsEachJumperAndGivesBackTheMaskAndTheVectors) {
    for (int jumper = 2; jumper <= 7; ++jumper) {
        CheckedMachine checked(config_with({}, jumper));
        SimPc& pc = checked.machine->pc();
        std::vector<InterruptVector> vectors;
        for (int vector = 0; vector < 256; ++vector) vectors.push_back(pc.dos_get_vector(static_cast<std::uint8_t>(vector)));
        const CardCheckReport report = checked.run();
        EXPECT_EQ(report.irq.lines, std::vector<int>{jumper});
        EXPECT_TRUE(report.passed()) << jumper;
        expect_search_leaves_everything_as_it_was(checked);
        for (int vector = 0; vector < 256; ++vector) EXPECT_EQ(pc.dos_get_vector(static_cast<std::uint8_t>(vector)), vectors[static_cast<std::size_t>(vector)]);
        EXPECT_EQ(InterruptServices(pc).read_pic_mask(), 0xB8);
        EXPECT_EQ(checked.trace.writes_to(0x20).size(), 1u);  // one end of interrupt, for the one interrupt
        EXPECT_FALSE(checked.machine->card_model()->irq_enabled());
    }
    // With nothing arriving, the search still goes through all six lines, and no end of interrupt
    // may be sent.
    CheckedMachine unconnected(config_with({"irq:none"}, 5));
    EXPECT_TRUE(unconnected.run().irq.lines.empty());
    expect_search_leaves_everything_as_it_was(unconnected);
    EXPECT_TRUE(unconnected.trace.writes_to(0x20).empty());
}

void expect_at_rest(SimMachine& machine) {
    CardModel& card = *machine.card_model();
    // Channels 1 to 4 rest at code 2048 and 5 to 8 at 0, so writing 0 to all of them would not
    // pass.
    for (int channel = 1; channel <= 8; ++channel) EXPECT_EQ(card.dac_output_code(channel), channel <= 4 ? 2048 : 0) << channel;
    EXPECT_EQ(card.digital_output(0x306), 0);
    EXPECT_EQ(card.digital_output(0x307), 0);
    EXPECT_FALSE(card.irq_enabled());
}

TEST(CardCheck, CardIsAtRestAtTheEndAndWhenASignalEndsTheCheck) {
    CheckedMachine whole(config_with({}));
    EXPECT_EQ(run_card_check_to_rest(whole.machine->pc(), whole.card, whole.setup).signal, 0);
    expect_at_rest(*whole.machine);

    // Without these handlers, SIGTERM's default action would end the test program at the first
    // raise.
    install_termination_handlers();
    for (const char* during : {"analog channel 5 of 8", "digital port", "interrupt lines 2 to 7"}) {
        CheckedMachine checked(config_with({}));
        checked.setup.progress = [during](std::string_view what) {
            // The string_view makes this a comparison of text, not of pointers. raise() returns
            // only after the handler has run, so the check goes on with the signal already noted.
            if (what == during) std::raise(SIGTERM);
        };
        const CheckOutcome outcome = run_card_check_to_rest(checked.machine->pc(), checked.card, checked.setup);
        EXPECT_EQ(outcome.signal, SIGTERM) << during;
        expect_at_rest(*checked.machine);
        EXPECT_EQ(InterruptServices(checked.machine->pc()).read_pic_mask(), 0xB8) << during;
        // No interrupt was serviced before the check stopped, even with the signal raised at the
        // interrupt stage.
        EXPECT_EQ(checked.trace.writes_to(0x20).size(), 0u) << during;
    }
}
}  // namespace
