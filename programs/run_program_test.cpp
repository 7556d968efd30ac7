// A second signal while the program ends by a first one: injected at each of the
// program's last port writes, right before a simulated-millisecond tick (where the
// PC checks for signals), so the worst moment is hit on purpose, not by a race.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/sim/sim_timing.h"
#include "platform/termination.h"
#include "programs/program.h"
#include "testing/headless_run.h"

namespace {

constexpr std::uint64_t MS = 1'000'000;
constexpr int FIRST_SIGNAL = SIGTERM;
constexpr int SECOND_SIGNAL = SIGINT;
constexpr int REST_WRITES = 50;  // 8 outputs of 6 writes each, then both digital bytes

// The scripted keys; once they are used up and the clock has reached signal_ns,
// the first signal is raised at the next keyboard poll. Waiting on after that
// ends the run (the signal was never acted on).
class FirstSignalFrontend final : public Frontend {
public:
    FirstSignalFrontend(HeadlessFrontend& keys, std::uint64_t signal_ns) : m_keys(keys), m_signal_ns(signal_ns) {}

    std::optional<PcKey> poll_key(std::uint64_t now_ns) override {
        if (m_keys.keys_left() == 0 && now_ns >= m_signal_ns && !m_raised) {
            m_raised = true;
            std::raise(FIRST_SIGNAL);
        }
        return m_keys.poll_key(now_ns);
    }
    std::uint64_t wait_for_key(std::uint64_t now_ns) override {
        if (m_keys.keys_left() > 0) return m_keys.wait_for_key(now_ns);
        if (m_raised && now_ns > m_signal_ns + 100 * MS) throw ScriptExhausted{};
        return now_ns < m_signal_ns ? m_signal_ns - now_ns : sim_timing::TICK_NS;
    }
    void present(const TextScreen& screen) override { m_keys.present(screen); }

    bool raised() const { return m_raised; }

private:
    HeadlessFrontend& m_keys;
    std::uint64_t m_signal_ns;
    bool m_raised = false;
};

// Records every event; from the moment the first signal is acted on (thrown, so no
// longer pending) it counts the program's own writes (an interrupt handler's are not
// counted), and at write k raises the second signal and moves the clock on to the
// next tick, so the PC checks right after that write.
class SecondSignalTrace final : public PortTrace {
public:
    SecondSignalTrace(SimPc& pc, RecordingPortTrace& record, const FirstSignalFrontend& first, int k)
        : m_pc(pc), m_record(record), m_first(first), m_k(k) {}

    void on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override {
        m_record.on_out(time_ns, port, value);
        if (!m_ending) m_ending = m_first.raised() && pending_termination_signal() == 0;
        if (!m_ending || m_handler_depth > 0 || ++m_writes != m_k) return;
        std::raise(SECOND_SIGNAL);
        m_noted = pending_termination_signal();
        m_pc.clock().advance((time_ns / sim_timing::TICK_NS + 1) * sim_timing::TICK_NS - time_ns);
    }
    void on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override {
        m_record.on_in(time_ns, port, value);
    }
    void on_int(std::uint64_t time_ns, std::uint8_t vector) override {
        ++m_handler_depth;
        m_record.on_int(time_ns, vector);
    }
    void on_iret(std::uint64_t time_ns) override {
        --m_handler_depth;
        m_record.on_iret(time_ns);
    }

    int writes_while_ending() const { return m_writes; }
    int noted() const { return m_noted; }

private:
    SimPc& m_pc;
    RecordingPortTrace& m_record;
    const FirstSignalFrontend& m_first;
    int m_k;
    bool m_ending = false;
    int m_handler_depth = 0;
    int m_writes = 0;
    int m_noted = 0;
};

// The program's own events (an interrupt handler's left out), in order.
std::vector<PortEvent> program_events(const std::vector<PortEvent>& events) {
    std::vector<PortEvent> own;
    int depth = 0;
    for (const PortEvent& event : events) {
        if (event.kind == PortEvent::Kind::int_entry) {
            ++depth;
        } else if (event.kind == PortEvent::Kind::iret) {
            --depth;
        } else if (depth == 0) {
            own.push_back(event);
        }
    }
    return own;
}

struct Scene {
    const char* name;
    const char* keys;
    int teardown_writes;  // the program's writes between acting on the first signal and the rest writes
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class SecondSignal : public testing::TestWithParam<Scene> {};

TEST_P(SecondSignal, AtAnyOfTheLastWritesTheCardStillComesToRestAndTheFirstSignalCounts) {
    install_termination_handlers();
    const Scene& scene = GetParam();
    for (int k = 1; k <= scene.teardown_writes + REST_WRITES; ++k) {
        SCOPED_TRACE("second signal at write " + std::to_string(k));
        HeadlessRun run(IOTEST3);
        run.keys().type(scene.keys);
        FirstSignalFrontend frontend(run.keys(), 20 * MS);
        SecondSignalTrace trace(run.pc(), run.trace(), frontend, k);
        run.pc().attach_frontend(frontend);
        run.pc().set_port_trace(&trace);
        const InterruptVector irq3_vector = run.pc().dos_get_vector(0x0B);

        ASSERT_EQ(run.run(), 128 + FIRST_SIGNAL);
        EXPECT_EQ(trace.noted(), SECOND_SIGNAL);
        EXPECT_EQ(pending_termination_signal(), 0);  // dropped with the termination it came in
        // Every write of the ending happened; the last are the rest state, as at start-up.
        ASSERT_EQ(trace.writes_while_ending(), scene.teardown_writes + REST_WRITES);
        const std::vector<PortEvent> events = program_events(run.trace().events());
        const std::vector<PortEvent> start_up(events.begin(), events.begin() + REST_WRITES);
        const std::vector<PortEvent> last(events.end() - REST_WRITES, events.end());
        EXPECT_EQ(last, start_up);
        CardModel& card = *run.machine().card_model();
        for (int channel = 1; channel <= 8; ++channel) EXPECT_EQ(card.dac_output_code(channel), channel <= 4 ? 2048 : 0);
        EXPECT_EQ(card.digital_output(0x306), 0);
        EXPECT_EQ(card.digital_output(0x307), 0);
        // Item 6 gave its vector back and switched the card's interrupt off; the line stays
        // unmasked, as a quit leaves it.
        EXPECT_EQ(run.pc().dos_get_vector(0x0B), irq3_vector);
        EXPECT_FALSE(card.irq_enabled());
        if (scene.teardown_writes > 0) {
            EXPECT_GT(run.trace().reads_of(0x304), 100);  // the monitor was converting by interrupt
            EXPECT_EQ(run.pc().pic().mask(), 0xB8 & ~0x08);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SecondSignal,
                         testing::Values(Scene{"menu", "", 0},
                                         // card_irq_disable's two writes, then the rest
                                         Scene{"irq_monitor", "63\r", 2}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
