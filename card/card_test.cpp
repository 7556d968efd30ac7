/*
 * Runs the card routines on a simulated PC and compares their port traffic, timing and side
 * effects with exact expectations. In the fixture a scripted device answers at the card's ports
 * while a trace records the accesses, so a test fills the script, calls a routine and then checks
 * the trace or the result. The device also notes the processor flags and the hand-off during an
 * access, states that may be gone once the routine returns.
 */
#include "card/card.h"
#include "card/card_routines.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_machine.h"
#include "testing/recording_port_trace.h"

namespace {
using E = PortEvent;

// A card that answers from a script: the high bytes of ADC_DATA in turn (then
// default_high for ever), a fixed low byte and digital inputs. It notes the
// processor flags at every access and the hand-off state at the first ADC_CTRL write.
struct ScriptedCard {
    // Offsets count from the claimed base 0x300, so 4 is port 0x304. The flags are noted before
    // the answer is chosen, so reads at unscripted offsets count too.
    std::uint8_t read(std::uint16_t offset) {
        flags_seen.push_back(pc->flags());
        if (offset == 4) {
            // Bit 0 of the last ADC_CTRL value picks the byte: for channel 3, adc_read has written
            // 0x45 before a high read and 0x44 before the low one. Low reads take nothing from
            // high_bytes, which therefore holds one entry per poll.
            if (!(adc_ctrl & 1)) return low;
            if (high_bytes.empty()) return default_high;
            const std::uint8_t high = high_bytes.front();
            high_bytes.pop_front();
            return high;
        }
        if (offset == 6) return higher_in;
        if (offset == 7) return lower_in;
        return 0xFF;
    }
    void write(std::uint16_t offset, std::uint8_t value) {
        flags_seen.push_back(pc->flags());
        if (offset == 3) {
            // Filled once and never reset: the values belong to the first ADC_CTRL write since the
            // fixture was built, so a test that checks them must not write that port earlier.
            if (!pending_at_first_adc_write) {
                pending_at_first_adc_write = card->hand_off().adc_pending.load();
                channel_at_first_adc_write = card->hand_off().adc_channel.load();
            }
            adc_ctrl = value;
        }
    }

    SimPc* pc = nullptr;
    Card* card = nullptr;
    std::deque<std::uint8_t> high_bytes;
    std::uint8_t default_high = 0x00;
    std::uint8_t low = 0x00;
    std::uint8_t higher_in = 0;
    std::uint8_t lower_in = 0;
    std::uint8_t adc_ctrl = 0;
    std::vector<std::uint16_t> flags_seen;
    std::optional<std::uint16_t> pending_at_first_adc_write;
    std::optional<std::uint16_t> channel_at_first_adc_write;
};

class CardTest : public ::testing::Test {
protected:
    CardTest() {
        scripted.pc = &pc;
        scripted.card = &card;
        pc.bus().claim_device(0x300, 0x307, scripted);
        pc.set_port_trace(&trace);
    }
    std::vector<std::uint8_t> adc_ctrl_writes() const { return trace.writes_to(ADC_CTRL); }

    SimPc pc{Pace::unpaced};
    CardOn<SimPc> card{pc};
    ScriptedCard scripted;
    RecordingPortTrace trace;
};

struct SequenceCase {
    const char* name;
    std::function<void(Card&, ScriptedCard&)> run;
    std::vector<PortEvent> expected;
};

TEST_F(CardTest, RoutinesMakeTheirExactPortSequences) {
    std::uint16_t r1 = 0, r2 = 0;
    const SequenceCase cases[] = {
        {"dac_write(8, 4095)", [](Card& c, ScriptedCard&) { c.dac_write(8, 4095); },
         {E::out(0x302, 0x07), E::out(0x300, 0xFF), E::out(0x301, 0x0F), E::out(0x302, 0x37), E::out(0x302, 0x27), E::out(0x302, 0x07)}},
        {"dac_write(1, 0)", [](Card& c, ScriptedCard&) { c.dac_write(1, 0); },
         {E::out(0x302, 0x00), E::out(0x300, 0x00), E::out(0x301, 0x00), E::out(0x302, 0x30), E::out(0x302, 0x20), E::out(0x302, 0x00)}},
        {"dac_write(0, 5): channel - 1 = 0xFF, AND 0xCF", [](Card& c, ScriptedCard&) { c.dac_write(0, 5); },
         {E::out(0x302, 0xCF), E::out(0x300, 0x05), E::out(0x301, 0x00), E::out(0x302, 0xFF), E::out(0x302, 0xEF), E::out(0x302, 0xCF)}},
        {"dac_write(9, 0x1234): high byte unmasked", [](Card& c, ScriptedCard&) { c.dac_write(9, 0x1234); },
         {E::out(0x302, 0x08), E::out(0x300, 0x34), E::out(0x301, 0x12), E::out(0x302, 0x38), E::out(0x302, 0x28), E::out(0x302, 0x08)}},
        {"adc_read(3), first poll clear",
         [&r1](Card& c, ScriptedCard& s) {
             // Channel 3 gives (3 - 1) * 2 = 4, hence 0xF5, 0x15 and 0x75 for the start. 0x0A has
             // bit 7 clear, so one poll ends the loop and the result is 0x0A << 8 | 0xBC = 0x0ABC.
             s.high_bytes = {0x0A};
             s.low = 0xBC;
             c.adc_read(3, r1);
         },
         {E::out(0x303, 0xF5), E::out(0x303, 0x15), E::out(0x303, 0x75), E::out(0x303, 0x45), E::in(0x304, 0x0A), E::out(0x303, 0x75),
          E::out(0x303, 0x74), E::out(0x303, 0x44), E::in(0x304, 0xBC), E::out(0x303, 0xF4)}},
        {"adc_start(1)", [](Card& c, ScriptedCard&) { c.adc_start(1); }, {E::out(0x303, 0xF1), E::out(0x303, 0x11), E::out(0x303, 0x71)}},
        {"adc_start(0): doubled modulo 256", [](Card& c, ScriptedCard&) { c.adc_start(0); },
         {E::out(0x303, 0xFF), E::out(0x303, 0x1F), E::out(0x303, 0x7F)}},
        {"adc_start(129): (128 * 2) modulo 256 = 0", [](Card& c, ScriptedCard&) { c.adc_start(129); },
         {E::out(0x303, 0xF1), E::out(0x303, 0x11), E::out(0x303, 0x71)}},
        {"adc_fetch(8)",
         [&r2](Card& c, ScriptedCard& s) {
             // A fetch makes no start pulse and does not poll: channel 8 gives 14, so the first
             // write is (0x0E | 0xF1) & 0xCF = 0xCF and the high byte is read straight after it.
             s.high_bytes = {0x0F};
             s.low = 0xFF;
             c.adc_fetch(8, r2);
         },
         {E::out(0x303, 0xCF), E::in(0x304, 0x0F), E::out(0x303, 0xFF), E::out(0x303, 0xFE), E::out(0x303, 0xCE), E::in(0x304, 0xFF),
          E::out(0x303, 0xFE)}},
        {"dio_write(0x1FF, 0)", [](Card& c, ScriptedCard&) { c.dio_write(0x1FF, 0); }, {E::out(0x306, 0xFF), E::out(0x307, 0x00)}},
        {"dio_read", [](Card& c, ScriptedCard& s) {
             s.higher_in = 0xA5;
             s.lower_in = 0x3C;
             std::uint16_t lower = 0, higher = 0;
             c.dio_read(lower, higher);
             EXPECT_EQ(lower, 60);
             EXPECT_EQ(higher, 165);
         },
         {E::in(0x306, 0xA5), E::in(0x307, 0x3C)}},
        {"card_irq_enable", [](Card& c, ScriptedCard&) { c.card_irq_enable(); }, {E::out(0x305, 0x01)}},
        {"card_irq_disable", [](Card& c, ScriptedCard&) { c.card_irq_disable(); }, {E::out(0x305, 0x00), E::out(0x303, 0x71)}},
    };
    for (const SequenceCase& c : cases) {
        trace.clear();
        c.run(card, scripted);
        EXPECT_EQ(trace.events(), c.expected) << c.name;
    }
    EXPECT_EQ(r1, 0x0ABC);
    EXPECT_EQ(r2, 0x0FFF);
}

TEST_F(CardTest, StartPhaseWaitsTwentyFiveThenSevenLoopPasses) {
    card.adc_start(1);
    const auto& e = trace.events();
    ASSERT_EQ(e.size(), 3u);
    // Between two writes lie the loop passes and the cost of one port write, so a changed pass
    // count or an extra access breaks the equality.
    EXPECT_EQ(e[1].time_ns - e[0].time_ns, 25 * sim_timing::DELAY_LOOP_PASS_NS + sim_timing::PORT_WRITE_NS);
    EXPECT_EQ(e[2].time_ns - e[1].time_ns, 7 * sim_timing::DELAY_LOOP_PASS_NS + sim_timing::PORT_WRITE_NS);
}

TEST_F(CardTest, BusyTwiceGivesThreePassesAndKeepsTheThirdHighByte) {
    // Bit 7 is set in 0x8F and 0x81, so polling goes on until 0x03. Each pass overwrites the high
    // byte, leaving 0x03 << 8 | 0x21 = 0x0321; the fourth read is the low byte.
    scripted.high_bytes = {0x8F, 0x81, 0x03};
    scripted.low = 0x21;
    std::uint16_t result = 0;
    card.adc_read(1, result);
    EXPECT_EQ(result, 0x0321);
    EXPECT_EQ(adc_ctrl_writes(), (std::vector<std::uint8_t>{0xF1, 0x11, 0x71, 0x41, 0x71, 0x41, 0x71, 0x41, 0x71, 0x70, 0x40, 0xF0}));
    EXPECT_EQ(trace.reads_of(ADC_DATA), 4);
}

TEST_F(CardTest, BusyForeverStopsAtThePollLimitWithBit15SetAndAdcCtrlAtRest) {
    scripted.default_high = 0xFF;
    scripted.low = 0xFF;
    std::uint16_t result = 0;
    const std::uint64_t start_ns = pc.now_ns();
    card.adc_read(2, result);
    EXPECT_EQ(result & ADC_NO_RESULT, ADC_NO_RESULT);
    EXPECT_EQ(trace.reads_of(ADC_DATA), static_cast<int>(ADC_POLL_LIMIT) + 1);
    const auto writes = adc_ctrl_writes();
    // Channel 2 sets bit 1, so the closing writes go from 0x73 to 0x72, 0x42 and the resting 0xF2.
    EXPECT_EQ(std::vector(writes.end() - 3, writes.end()), (std::vector<std::uint8_t>{0x72, 0x42, 0xF2}));
    // Several milliseconds of bus time on an AT, then it gives up.
    EXPECT_GT(pc.now_ns() - start_ns, 4'000'000u);
}

TEST(CardAbsent, AdcReadWithNoCardReturnsAndSaysNoConversionEnded) {
    // The fixture would claim the card's ports. Here both bytes read 0xFF, so the poll runs to its
    // limit and the result is 0xFFFF.
    SimPc pc{Pace::unpaced};
    CardOn<SimPc> card{pc};
    std::uint16_t result = 0;
    card.adc_read(1, result);
    EXPECT_EQ(result, 0xFFFF);
}

TEST_F(CardTest, RoutinesLeaveTheFlagsAsTheyFoundThemAndNeverClearTheInterruptFlag) {
    std::uint16_t r = 0;
    const std::function<void()> routines[] = {
        [&] { card.dac_write(2, 100); }, [&] { card.adc_read(2, r); },   [&] { card.adc_start(2); },
        [&] { card.adc_fetch(2, r); },   [&] { card.dio_write(1, 2); }, [&] { std::uint16_t a, b; card.dio_read(a, b); },
        [&] { card.card_irq_enable(); }, [&] { card.card_irq_disable(); },
    };
    // The first word has the interrupt flag (0x0200) and the arithmetic and direction flags set,
    // the second has them clear, so a routine that forced the interrupt flag either way would
    // show.
    for (std::uint16_t flags : {std::uint16_t{0x0202 | 0x0CD5}, std::uint16_t{0x0002}}) {
        for (const auto& routine : routines) {
            pc.set_flags(flags);
            scripted.flags_seen.clear();
            routine();
            EXPECT_EQ(pc.flags(), flags);
            // Checked at each port access, since a flag cleared inside the routine and restored on
            // return would pass the comparison above.
            for (std::uint16_t seen : scripted.flags_seen) EXPECT_EQ(seen & SimPc::INTERRUPT_FLAG, flags & SimPc::INTERRUPT_FLAG);
        }
    }
}

TEST_F(CardTest, HandOffStartsPendingAndAdcStartMarksItBeforeItsFirstWrite) {
    std::uint16_t result = 1, pending = 1;
    card.adc_peek(result, pending);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pending, 0x00FF);
    // Plays the end of a conversion. The next adc_start sets pending again but leaves the old
    // result in place, so a result is fresh only once pending is 0.
    card.hand_off().adc_pending.store(0);
    card.hand_off().adc_result.store(0x0123);
    card.adc_start(5);
    EXPECT_EQ(scripted.pending_at_first_adc_write, 0x00FF);
    EXPECT_EQ(scripted.channel_at_first_adc_write, 5);
    card.adc_peek(result, pending);
    EXPECT_EQ(result, 0x0123);
    EXPECT_EQ(pending, 0x00FF);
    EXPECT_EQ(trace.events().size(), 3u);  // adc_peek touches no port
}

TEST_F(CardTest, CursorRoutinesSetTheBiosCursorType) {
    card.cursor_hide();
    EXPECT_EQ(pc.screen().cursor_type(), (CursorType{31, 31}));
    card.cursor_show();
    EXPECT_EQ(pc.screen().cursor_type(), (CursorType{7, 9}));
}

// On the simulated card with the shortest conversion, the interrupt comes
// right after the start pulse, inside adc_start, and finds the flag set.
TEST(CardOnSimulatedCard, InterruptRightAfterTheStartPulseFindsTheConversionPending) {
    MachineConfig config;
    config.pace = Pace::unpaced;
    auto machine = std::move(std::get<std::unique_ptr<SimMachine>>(SimMachine::create(config, "iotest4")));
    SimPc& pc = machine->pc();
    // With no conversion time the interrupt is due before adc_start returns; a longer one could
    // hide a pending mark made too late.
    machine->card_model()->set_conversion_time_ns(0);
    CardOn<SimPc> card{pc};
    struct Isr {
        Card* card;
        SimPc* pc;
        std::optional<std::uint16_t> pending_seen;
        static void enter(void* c) {
            Isr& self = *static_cast<Isr*>(c);
            self.pending_seen = self.card->hand_off().adc_pending.load();
            // End of interrupt to the PC's first interrupt controller; without it the controller
            // holds back this line and those of lower priority.
            self.pc->out(0x20, 0x20);
        }
    } isr{&card, &pc, std::nullopt};
    pc.dos_set_vector(0x0B, InterruptVector{&Isr::enter, &isr});
    pc.out(0x21, 0xB0);
    // Attached after the set-up, so card_irq_enable's write is event 0, the select write event 1,
    // the start pulse event 2 and the interrupt entry event 3.
    RecordingPortTrace trace;
    pc.set_port_trace(&trace);
    card.card_irq_enable();
    card.adc_start(1);
    ASSERT_EQ(isr.pending_seen, 0x00FF);
    const auto& e = trace.events();
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[2], E::out(0x303, 0x11));
    EXPECT_EQ(e[3], E::int_entry(0x0B));
}
}  // namespace
