#include "platform/host/host_pc.h"
#include "platform/host/uio_interrupt.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "card/card_routines.h"
#include "platform/at_timing.h"
#include "platform/interrupt_services.h"
#include "platform/sim/sim_machine.h"
#include "testing/fake_port_io.h"
#include "testing/recording_port_trace.h"

namespace {

// A UIO device's other end: the test raises interrupts and sees the enables.
class FakeUio {
public:
    FakeUio() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair");
        m_test_end = ends[0];
        device = std::make_unique<UioInterrupt>(ends[1]);
    }
    ~FakeUio() { ::close(m_test_end); }

    void raise(std::uint32_t count) { ASSERT_EQ(::write(m_test_end, &count, sizeof count), 4); }
    // The 4-byte values written to the device so far.
    std::vector<std::uint32_t> writes() {
        std::vector<std::uint32_t> values;
        std::uint32_t value = 0;
        while (::recv(m_test_end, &value, sizeof value, MSG_DONTWAIT) == 4) values.push_back(value);
        return values;
    }

    std::unique_ptr<UioInterrupt> device;

private:
    int m_test_end = -1;
};

constexpr int CARD_LINE = 3;
constexpr std::uint8_t CARD_VECTOR = IRQ_VECTOR_BASE + CARD_LINE;

struct CountingHandler {
    HostPc* pc = nullptr;
    bool send_eoi = true;
    int calls = 0;
    std::uint16_t flags_inside = 0;
    static void enter(void* context) {
        auto& self = *static_cast<CountingHandler*>(context);
        ++self.calls;
        self.flags_inside = self.pc->flags();
        if (self.send_eoi) InterruptServices(*self.pc).send_end_of_interrupt();
    }
};

struct HostPcWithInterrupt : ::testing::Test {
    FakePortIo ports;
    FakeUio uio;
    HostPc pc{ports, uio.device.get(), CARD_LINE};
    InterruptServices services{pc};
    CountingHandler handler{&pc};

    void SetUp() override {
        uio.writes();  // the enable at start
        services.dos_set_vector(CARD_VECTOR, InterruptVector{&CountingHandler::enter, &handler});
    }
    void unmask_card_line() {
        services.write_pic_mask(static_cast<std::uint8_t>(services.read_pic_mask() & ~(1u << CARD_LINE)));
    }
    // Port accesses enough for the PC to look at its interrupt device once.
    void accesses() {
        for (unsigned i = 0; i < HostPc::ACCESSES_PER_CHECK; ++i) pc.out(0x306, 0);
    }
};

// The 8259 and the vectors are the program's own: mask and end of interrupt
// never reach the machine's ports; the mask reads back as the AT BIOS leaves it.
TEST_F(HostPcWithInterrupt, ControllerAccessesStayInTheModel) {
    EXPECT_EQ(services.read_pic_mask(), 0xB8);
    services.write_pic_mask(0x90);
    EXPECT_EQ(services.read_pic_mask(), 0x90);
    services.send_end_of_interrupt();
    pc.out(0x20, 0x0B);
    EXPECT_EQ(pc.in(0x20), 0);
    EXPECT_TRUE(ports.seen.empty());
    EXPECT_EQ(pc.dos_get_vector(CARD_VECTOR), (InterruptVector{&CountingHandler::enter, &handler}));
}

// The card's interrupt enters its handler between two port accesses only while
// IF is set and the line is unmasked; a request held back comes once both allow it.
TEST_F(HostPcWithInterrupt, InterruptIsTakenOnlyWithIfSetAndTheLineUnmasked) {
    uio.raise(1);
    accesses();
    EXPECT_EQ(handler.calls, 0) << "masked at power-on";

    pc.set_flags(pc.flags() & ~Pc::INTERRUPT_FLAG);
    unmask_card_line();
    accesses();
    EXPECT_EQ(handler.calls, 0) << "IF clear";

    pc.set_flags(pc.flags() | Pc::INTERRUPT_FLAG);
    EXPECT_EQ(handler.calls, 1) << "setting IF lets the held request in";
    EXPECT_EQ(handler.flags_inside & Pc::INTERRUPT_FLAG, 0);
    EXPECT_NE(pc.flags() & Pc::INTERRUPT_FLAG, 0);

    uio.raise(2);
    accesses();
    EXPECT_EQ(handler.calls, 2);
    EXPECT_EQ(pc.unexpected_interrupts(), 0u);
}

// The handler's end of interrupt enables the device again (a write of 1), and
// only the card line's: no write while the handler has not ended it.
TEST_F(HostPcWithInterrupt, EndOfInterruptEnablesTheDeviceAgain) {
    unmask_card_line();
    handler.send_eoi = false;
    uio.raise(1);
    accesses();
    ASSERT_EQ(handler.calls, 1);
    EXPECT_TRUE(uio.writes().empty());
    EXPECT_EQ(pc.pic().in_service_register(), 1u << CARD_LINE);

    uio.raise(2);
    accesses();
    EXPECT_EQ(handler.calls, 1) << "in service: the next one waits";

    services.send_end_of_interrupt();
    EXPECT_EQ(uio.writes(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(handler.calls, 2) << "the waiting one comes after the end of interrupt";
}

// The port log's view of an interrupt: entry and return between two accesses, with host time.
TEST_F(HostPcWithInterrupt, TraceShowsTheInterruptBetweenAccessesInHostTime) {
    unmask_card_line();
    RecordingPortTrace trace;
    pc.set_port_trace(&trace);
    uio.raise(1);
    accesses();
    const auto& events = trace.events();
    const auto entry = std::find(events.begin(), events.end(), PortEvent::int_entry(CARD_VECTOR));
    ASSERT_NE(entry, events.end());
    ASSERT_GE(events.end() - entry, 3);
    EXPECT_EQ(entry[1], PortEvent::out(0x20, 0x20));
    EXPECT_EQ(entry[2], PortEvent::iret());
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].time_ns, events[i].time_ns);
    EXPECT_GT(events.back().time_ns, 0u);
}

TEST(HostPc, WithoutAnInterruptDeviceNothingIsTaken) {
    FakePortIo ports;
    HostPc pc(ports, nullptr, CARD_LINE);
    EXPECT_FALSE(pc.card_interrupt_connected());
    InterruptServices(pc).write_pic_mask(0);
    for (int i = 0; i < 200; ++i) pc.in(0x304);
    EXPECT_EQ(pc.unexpected_interrupts(), 0u);
}

// Every delay loop waits at least as long as its passes took on the AT.
TEST(HostPc, DelayLoopNeverShorterThanTheAts) {
    FakePortIo ports;
    HostPc pc(ports, nullptr, CARD_LINE);
    HostClock clock;
    for (unsigned passes : {0u, 1u, 7u, 25u, 1000u}) {
        for (int repeat = 0; repeat < 20; ++repeat) {
            const std::uint64_t start = clock.now_ns();
            pc.delay_loop(passes);
            EXPECT_GE(clock.now_ns() - start, passes * AT_DELAY_LOOP_PASS_NS) << passes << " passes";
        }
    }
}

// The card routines make the same port accesses on the host's ports as on
// the simulated PC, byte for byte and in order: the host run's reads are
// answered as the simulated card answered them.
TEST(HostPc, CardRoutinesMakeTheSimulatedPcsPortSequences) {
    auto routines = [](Card& card) {
        std::uint16_t value = 0, other = 0;
        card.dac_write(1, 0x0ABC);
        card.dac_write(8, 0x0123);
        card.adc_read(3, value);
        card.adc_start(5);
        card.adc_fetch(5, value);
        card.dio_write(0x5A, 0xA5);
        card.dio_read(value, other);
        card.card_irq_enable();
        card.card_irq_disable();
    };
    MachineConfig config;
    config.pace = Pace::unpaced;
    auto created = SimMachine::create(config, "iotest3");
    auto& machine = *std::get<std::unique_ptr<SimMachine>>(created);
    RecordingPortTrace simulated;
    machine.pc().set_port_trace(&simulated);
    CardOn<SimPc> sim_card(machine.pc());
    routines(sim_card);

    FakePortIo ports;
    for (const PortEvent& event : simulated.events()) {
        if (event.kind == PortEvent::Kind::in) ports.answers.push_back(event.value);
    }
    HostPc pc(ports, nullptr, CARD_LINE);
    CardOn<HostPc> host_card(pc);
    routines(host_card);
    EXPECT_EQ(ports.seen, simulated.events());
    EXPECT_GT(ports.seen.size(), 30u);
}

// A front end that counts the waits; its key comes after a number of them.
class WaitCountingFrontend final : public Frontend {
public:
    explicit WaitCountingFrontend(int waits_before_key) : m_waits_before_key(waits_before_key) {}
    std::optional<PcKey> poll_key(std::uint64_t) override {
        if (waits < m_waits_before_key || taken) return std::nullopt;
        taken = true;
        return pc_keys::ch('k');
    }
    std::uint64_t wait_for_key(std::uint64_t) override { return static_cast<std::uint64_t>(++waits); }
    void present(const TextScreen&) override { ++presents; }

    int waits = 0;
    int presents = 0;
    bool taken = false;

private:
    int m_waits_before_key;
};

// Waiting for a key blocks on the front end (no spinning): reading a key
// waits until it comes; keyboard tests in a row with nothing between them
// wait too, while tests between port accesses do not.
TEST(HostPc, WaitingForAKeyBlocksOnTheFrontEnd) {
    FakePortIo ports;
    HostPc pc(ports, nullptr, CARD_LINE);
    WaitCountingFrontend reading(3);
    pc.attach_frontend(reading);
    EXPECT_EQ(pc.bios_read_key(), pc_keys::ch('k'));
    EXPECT_EQ(reading.waits, 3);
    EXPECT_GE(reading.presents, 1) << "the screen is shown before the wait";

    WaitCountingFrontend testing_keys(1000);
    pc.attach_frontend(testing_keys);
    for (int i = 0; i < 200; ++i) {
        pc.out(0x306, 0);
        EXPECT_FALSE(pc.bios_key_available());
    }
    EXPECT_EQ(testing_keys.waits, 0) << "a busy loop keeps running";
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(pc.bios_key_available());
    EXPECT_GT(testing_keys.waits, 100) << "an idle loop waits at nearly every test";
}

}  // namespace
