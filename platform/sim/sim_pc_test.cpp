/*
 * Checks the simulated PC by comparing the port trace, the clock and call counts with exact
 * expectations. The fixture runs unpaced with a trace set and no card plugged in, so its accesses
 * take the traced path and ports 0x300-0x307 answer like unclaimed ones. Interrupts are raised by
 * setting a line at the 8259, directly or from a clock event, and come in at the next access,
 * delay pass or wait once IF and the mask let them. The signal and pacing tests at the end build a
 * PC of their own.
 */
#include "platform/sim/sim_pc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <functional>

#include "platform/termination.h"
#include "testing/recording_port_trace.h"

namespace {
using Kind = PortEvent::Kind;

// Keys handed out in order; each wait lets 1 ms of simulated time pass.
class FakeFrontend : public Frontend {
public:
    std::optional<PcKey> poll_key(std::uint64_t) override {
        ++polls;
        if (keys.empty()) return std::nullopt;
        const PcKey key = keys.front();
        keys.pop_front();
        return key;
    }
    std::uint64_t wait_for_key(std::uint64_t) override {
        ++waits;
        if (on_wait) on_wait();
        return 1'000'000;
    }
    void present(const TextScreen&) override { ++presents; }

    std::deque<PcKey> keys;
    std::function<void()> on_wait;
    int polls = 0;
    int waits = 0;
    int presents = 0;
};

// Notes the flags it sees on entry, so that a test can check IF. With send_eoi false the line
// stays in service after the return, which the blocking test needs.
struct Handler {
    SimPc* pc = nullptr;
    int calls = 0;
    std::uint16_t flags_inside = 0;
    bool send_eoi = true;

    static void enter(void* context) {
        Handler& self = *static_cast<Handler*>(context);
        ++self.calls;
        self.flags_inside = self.pc->flags();
        if (self.send_eoi) self.pc->out(0x20, 0x20);
    }
    InterruptVector vector() { return InterruptVector{&Handler::enter, this}; }
};

class PcTest : public ::testing::Test {
protected:
    PcTest() {
        pc.attach_frontend(frontend);
        pc.set_port_trace(&trace);
        handler.pc = &pc;
    }
    // Unmask one line at the 8259 and put the handler on its vector.
    void hook(int line) {
        pc.dos_set_vector(static_cast<std::uint8_t>(8 + line), handler.vector());
        pc.pic().write(1, static_cast<std::uint8_t>(pc.pic().mask() & ~(1u << line)));
    }
    std::vector<PortEvent> events_after(std::size_t start) const {
        return {trace.events().begin() + static_cast<std::ptrdiff_t>(start), trace.events().end()};
    }

    SimPc pc{Pace::unpaced};
    FakeFrontend frontend;
    RecordingPortTrace trace;
    Handler handler;
};

TEST_F(PcTest, UnclaimedPortsReadFFAndIgnoreWrites) {
    pc.out(0x310, 0x12);
    EXPECT_EQ(pc.in(0x310), 0xFF);
    EXPECT_EQ(pc.in(0x300), 0xFF);
    EXPECT_EQ(pc.in(0xFFFF), 0xFF);
    EXPECT_EQ(trace.events(), (std::vector{PortEvent::out(0x310, 0x12), PortEvent::in(0x310, 0xFF),
                                           PortEvent::in(0x300, 0xFF), PortEvent::in(0xFFFF, 0xFF)}));
}

// The steps add up to under 50 us, well short of the first tick, and no line is raised, so nothing
// but the action itself moves the clock.
TEST_F(PcTest, ClockAdvancesByTheCostOfEachAction) {
    std::uint64_t before = pc.now_ns();
    pc.in(0x300);
    EXPECT_EQ(pc.now_ns() - before, 1000u);
    before = pc.now_ns();
    pc.out(0x300, 0);
    EXPECT_EQ(pc.now_ns() - before, 750u);
    before = pc.now_ns();
    pc.delay_loop(25);
    EXPECT_EQ(pc.now_ns() - before, 25'000u);
    before = pc.now_ns();
    pc.bios_key_available();
    EXPECT_EQ(pc.now_ns() - before, 20'000u);
    // The trace carries the clock, never going back.
    pc.out(0x300, 1);
    EXPECT_EQ(trace.events().back().time_ns, pc.now_ns());
}

// 0xB8 has bits 3, 4, 5 and 7 set, so those lines start out masked.
TEST_F(PcTest, PicMaskPowersOnAtB8AndReadsBack) {
    EXPECT_EQ(pc.in(0x21), 0xB8);
    pc.out(0x21, 0x5A);
    EXPECT_EQ(pc.in(0x21), 0x5A);
}

TEST_F(PcTest, UnmaskedRequestIsTakenAfterTheCurrentAccessWithIretAroundTheHandler) {
    hook(3);
    const std::size_t start = trace.events().size();
    pc.pic().set_line(3, true);  // between two accesses: nothing happens yet
    EXPECT_EQ(handler.calls, 0);
    pc.out(0x306, 0x11);
    // The second write shows that the handler has run to its IRET before the next access is
    // traced.
    pc.out(0x307, 0x22);
    EXPECT_EQ(events_after(start), (std::vector{PortEvent::out(0x306, 0x11), PortEvent::int_entry(0x0B),
                                                PortEvent::out(0x020, 0x20), PortEvent::iret(), PortEvent::out(0x307, 0x22)}));
    EXPECT_EQ(handler.flags_inside & SimPc::INTERRUPT_FLAG, 0);
    EXPECT_NE(pc.flags() & SimPc::INTERRUPT_FLAG, 0);
    EXPECT_EQ(pc.pic().in_service_register(), 0);
}

TEST_F(PcTest, RequestWaitsForTheInterruptFlagAndIsTakenWhenItIsSet) {
    hook(5);
    pc.set_flags(pc.flags() & ~SimPc::INTERRUPT_FLAG);
    pc.pic().set_line(5, true);
    pc.out(0x300, 0);
    pc.in(0x300);
    EXPECT_EQ(handler.calls, 0);
    // set_flags() takes the interrupt itself when IF goes from clear to set, with no port access
    // in between.
    pc.set_flags(pc.flags() | SimPc::INTERRUPT_FLAG);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(trace.events().back().kind, Kind::iret);
}

TEST_F(PcTest, MaskedRequestShowsNothingUntilUnmasked) {
    pc.dos_set_vector(0x0B, handler.vector());  // IRQ 3 is masked at power-on
    pc.pic().set_line(3, true);
    pc.out(0x300, 0);
    pc.in(0x300);
    EXPECT_EQ(handler.calls, 0);
    EXPECT_EQ(trace.reads_of(0x020) + static_cast<int>(trace.writes_to(0x020).size()), 0);
    pc.out(0x21, 0xB0);  // unmasking lets the latched request in right after this write
    ASSERT_GE(trace.events().size(), 4u);
    EXPECT_EQ(trace.events()[trace.events().size() - 4], PortEvent::out(0x021, 0xB0));
    EXPECT_EQ(trace.events()[trace.events().size() - 3], PortEvent::int_entry(0x0B));
    EXPECT_EQ(handler.calls, 1);
}

// The falling line withdraws the request that the masked edge left, so unmasking finds nothing to
// deliver.
TEST_F(PcTest, RequestWithdrawnWhileMaskedIsNotTakenLater) {
    pc.dos_set_vector(0x0B, handler.vector());
    pc.pic().set_line(3, true);   // a conversion ends while IRQ 3 is masked
    pc.pic().set_line(3, false);  // the card drops its output again
    pc.out(0x21, 0xB0);
    pc.in(0x300);
    EXPECT_EQ(handler.calls, 0);
}

TEST_F(PcTest, InServiceRequestBlocksItsLineUntilEndOfInterrupt) {
    hook(3);
    handler.send_eoi = false;
    pc.pic().set_line(3, true);
    pc.out(0x300, 0);
    EXPECT_EQ(handler.calls, 1);
    // IF is set again after the IRET, so what holds back the next edge is the line still in
    // service for want of an EOI.
    pc.pic().set_line(3, false);
    pc.pic().set_line(3, true);  // a second edge while the first is in service
    pc.out(0x300, 0);
    EXPECT_EQ(handler.calls, 1);
    handler.send_eoi = true;
    pc.out(0x20, 0x20);  // the EOI lets it in
    EXPECT_EQ(handler.calls, 2);
}

// The first interrupt ends with its EOI, so the four later writes would bring in another one if
// the level alone counted.
TEST_F(PcTest, LevelHeldHighRequestsOnlyOnce) {
    hook(3);
    pc.pic().set_line(3, true);
    for (int i = 0; i < 5; ++i) pc.out(0x300, 0);
    EXPECT_EQ(handler.calls, 1);
}

TEST_F(PcTest, DefaultHandlerSendsEndOfInterruptAndCountsIt) {
    pc.out(0x21, 0x00);
    EXPECT_EQ(pc.dos_get_vector(0x0F), pc.dos_get_vector(0x08));
    pc.pic().set_line(7, true);
    pc.out(0x300, 0);
    EXPECT_EQ(pc.unexpected_interrupts(), 1u);
    const auto& events = trace.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector(events.end() - 3, events.end()),
              (std::vector{PortEvent::int_entry(0x0F), PortEvent::out(0x020, 0x20), PortEvent::iret()}));
    EXPECT_EQ(pc.pic().in_service_register(), 0);
}

TEST_F(PcTest, VectorsReadBackWhatWasSet) {
    const InterruptVector old = pc.dos_get_vector(0x0D);
    pc.dos_set_vector(0x0D, handler.vector());
    EXPECT_EQ(pc.dos_get_vector(0x0D), handler.vector());
    pc.dos_set_vector(0x0D, old);
    EXPECT_EQ(pc.dos_get_vector(0x0D), old);
}

TEST_F(PcTest, HigherPriorityLineIsServedFirst) {
    std::vector<int> order;
    struct Recorder {
        std::vector<int>* order;
        int line;
        SimPc* pc;
        static void enter(void* c) {
            auto& self = *static_cast<Recorder*>(c);
            self.order->push_back(self.line);
            self.pc->out(0x20, 0x20);
        }
    } r3{&order, 3, &pc}, r5{&order, 5, &pc};
    pc.dos_set_vector(0x0B, InterruptVector{&Recorder::enter, &r3});
    pc.dos_set_vector(0x0D, InterruptVector{&Recorder::enter, &r5});
    pc.set_flags(pc.flags() & ~SimPc::INTERRUPT_FLAG);
    pc.out(0x21, 0x00);
    pc.pic().set_line(5, true);
    pc.pic().set_line(3, true);
    pc.set_flags(pc.flags() | SimPc::INTERRUPT_FLAG);
    EXPECT_EQ(order, (std::vector{3, 5}));
}

TEST_F(PcTest, ClockEventInsideADelayLoopIsServedBetweenPasses) {
    hook(4);
    std::uint64_t taken_ns = 0;
    struct Raise {
        SimPc* pc;
        static void fire(void* c) { static_cast<Raise*>(c)->pc->pic().set_line(4, true); }
    } raise{&pc};
    const std::uint64_t start = pc.now_ns();
    pc.clock().schedule_at(start + 5'500, &Raise::fire, &raise);
    // The event at 5,500 ns is served after the sixth pass, at 6,000 ns; the 3,000 ns entry puts
    // the traced time at 9,000 ns, inside the range below. The handler's time comes on top of the
    // 25 passes.
    pc.delay_loop(25);
    for (const PortEvent& event : trace.events()) {
        if (event.kind == Kind::int_entry) taken_ns = event.time_ns;
    }
    EXPECT_EQ(handler.calls, 1);
    EXPECT_GE(taken_ns, start + 5'500);
    EXPECT_LT(taken_ns, start + 10'000);
    EXPECT_GE(pc.now_ns(), start + 25'000);
}

TEST_F(PcTest, RequestRaisedDuringAnIretIsTakenRightAfterItNotAfterTheNextAccess) {
    hook(3);
    hook(4);
    struct Raise {
        SimPc* pc;
        static void fire(void* c) { static_cast<Raise*>(c)->pc->pic().set_line(4, true); }
    } raise{&pc};
    pc.pic().set_line(3, true);
    // IRQ 3 comes in after this write: entry 3 us, the handler's EOI 0.75 us, IRET 2 us;
    // the clock event falls 1 us into the IRET.
    const std::size_t start = trace.events().size();
    // The clock is at 0 here, so the IRET runs from 4,500 to 6,500 ns, the event falls at 5,500 ns
    // and the second entry is traced at 9,500 ns. take_pending_interrupts() runs due events after
    // the IRET; without that, the second request would wait until after the next write.
    const std::uint64_t iret_starts_ns = pc.now_ns() + sim_timing::PORT_WRITE_NS + 3'000 + 750;
    pc.clock().schedule_at(iret_starts_ns + 1'000, &Raise::fire, &raise);
    pc.out(0x80, 1);
    pc.out(0x80, 2);
    const std::vector<PortEvent> events = events_after(start);
    EXPECT_EQ(events, (std::vector{PortEvent::out(0x80, 1), PortEvent::int_entry(0x0B), PortEvent::out(0x20, 0x20),
                                   PortEvent::iret(), PortEvent::int_entry(0x0C), PortEvent::out(0x20, 0x20),
                                   PortEvent::iret(), PortEvent::out(0x80, 2)}));
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[3].time_ns, iret_starts_ns + 2'000);
    EXPECT_EQ(events[4].time_ns, iret_starts_ns + 2'000 + 3'000);
}

TEST_F(PcTest, ReadKeyPresentsFirstAndServesInterruptsWhileWaiting) {
    hook(3);
    int waits_before_key = 3;
    frontend.on_wait = [&] {
        if (--waits_before_key == 0) frontend.keys.push_back(pc_keys::ch('x'));
    };
    struct Raise {
        SimPc* pc;
        static void fire(void* c) { static_cast<Raise*>(c)->pc->pic().set_line(3, true); }
    } raise{&pc};
    // The keyboard test and the first wait bring the clock to 1.02 ms, so this event falls inside
    // the second wait, before the key that the third one brings.
    pc.clock().schedule_at(pc.now_ns() + 1'500'000, &Raise::fire, &raise);
    const PcKey key = pc.bios_read_key();
    EXPECT_EQ(key, pc_keys::ch('x'));
    EXPECT_EQ(handler.calls, 1);
    EXPECT_GE(frontend.presents, 1);
    EXPECT_EQ(frontend.waits, 3);
}

TEST_F(PcTest, TypeAheadBufferHoldsSixteenKeysInOrder) {
    for (int i = 0; i < 20; ++i) frontend.keys.push_back(pc_keys::ch(static_cast<char>('a' + i)));
    // One test fills the 16 slots and leaves 4 keys behind. The reads below poll before they take
    // a key, so those 4 move in as slots come free, and the order must hold over the ring's wrap.
    EXPECT_TRUE(pc.bios_key_available());
    EXPECT_EQ(frontend.keys.size(), 4u);  // the rest wait at the front end
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pc.bios_read_key(), pc_keys::ch(static_cast<char>('a' + i)));
}

TEST_F(PcTest, KeyboardTestAsksTheFrontEndAtMostOnceASimulatedMillisecond) {
    for (int i = 0; i < 20; ++i) {
        pc.bios_key_available();
        pc.out(0x300, 0);  // not idle: no waiting
    }
    // 20 tests of about 21 us each: well under 1 ms.
    EXPECT_EQ(frontend.polls, 1);
    EXPECT_EQ(frontend.waits, 0);
}

TEST_F(PcTest, KeyboardOnlyPollingLetsTheFrontEndBlock) {
    // 200 tests with nothing in between go well past the 50 in a row after which the PC lets the
    // front end wait.
    for (int i = 0; i < 200; ++i) pc.bios_key_available();
    EXPECT_GT(frontend.waits, 0);
}

TEST_F(PcTest, CursorTypeGoesToTheScreen) {
    pc.bios_set_cursor_type(31, 31);
    EXPECT_EQ(pc.screen().cursor_type(), (CursorType{31, 31}));
    EXPECT_FALSE(pc.screen().cursor_type().visible());
}

TEST(Termination, SignalIsThrownOnceAtTheNextTick) {
    install_termination_handlers();
    SimPc pc{Pace::unpaced};
    std::raise(SIGTERM);
    EXPECT_EQ(pending_termination_signal(), SIGTERM);
    int thrown = 0;
    // 3000 writes of 750 ns make 2.25 ms and cross two ticks: the first, at write 1334, throws,
    // and the second finds the signal already cleared. The PC can go on after the exception
    // because attend() sets the next attention time before the tick's check.
    for (int i = 0; i < 3000; ++i) {
        try {
            pc.out(0x300, 0);
        } catch (const Terminated& terminated) {
            EXPECT_EQ(terminated.signal_number, SIGTERM);
            ++thrown;
        }
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(pending_termination_signal(), 0);
    EXPECT_NO_THROW(check_termination());
}

TEST(Termination, SignalDuringAnInterruptHandlerIsThrownAfterItsIret) {
    install_termination_handlers();
    SimPc pc{Pace::unpaced};
    RecordingPortTrace trace;
    pc.set_port_trace(&trace);
    // A handler some ticks long, during which the signal arrives.
    struct LongHandler {
        SimPc* pc;
        int writes = 0;
        static void enter(void* c) {
            auto& self = *static_cast<LongHandler*>(c);
            std::raise(SIGTERM);
            // These writes cross two ticks as well, but inside a handler the tick leaves the
            // signal pending; the count of 3000 shows that no exception cut the loop short.
            for (int i = 0; i < 3000; ++i, ++self.writes) self.pc->out(0x300, 0);
            self.pc->out(0x20, 0x20);
        }
    } handler{&pc};
    pc.dos_set_vector(0x0B, InterruptVector{&LongHandler::enter, &handler});
    pc.out(0x21, 0xF7);
    pc.pic().set_line(3, true);
    int thrown = 0;
    // The first write takes the interrupt and returns normally. The next tick, at 3 ms, comes
    // about a thousand writes after the IRET, and that one throws.
    for (int i = 0; i < 3000 && thrown == 0; ++i) {
        try {
            pc.out(0x300, 0);
        } catch (const Terminated&) {
            ++thrown;
        }
    }
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(handler.writes, 3000);
    ASSERT_FALSE(trace.events().empty());
    int entries = 0;
    int returns = 0;
    for (const PortEvent& event : trace.events()) {
        entries += event.kind == PortEvent::Kind::int_entry;
        returns += event.kind == PortEvent::Kind::iret;
    }
    // An exception out of the handler would skip the IRET's trace entry, so one entry and one
    // return show that the handler ended normally.
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(returns, 1);
}

// The PC sleeps at ticks until real time has caught up. 30 ms at 750 ns a write are 40,000
// accesses, which an unpaced PC could run through without any such wait.
TEST(Pacing, SimulatedTimeNeverRunsAheadOfRealTime) {
    SimPc pc{Pace::real_time};
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t start_ns = pc.now_ns();
    while (pc.now_ns() - start_ns < 30'000'000) pc.out(0x300, 0);
    const auto real_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // The last millisecond tick may not have slept yet.
    EXPECT_GE(static_cast<std::uint64_t>(real_ns) + 1'000'000, pc.now_ns() - start_ns);
}
}  // namespace
