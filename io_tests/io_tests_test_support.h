#pragma once
// Test support for menu items 1 to 4: the dac_write calls read back from the
// recorded port accesses, and a trace that stops a running program at a
// chosen port access so that a test sees the screen of a test still running.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "card/card.h"
#include "testing/recording_port_trace.h"

struct DacWrite {
    std::uint8_t ctrl = 0;  // what dac_write puts into DAC_CTRL for the channel
    std::uint16_t code = 0;
    bool operator==(const DacWrite&) const = default;
};

inline void PrintTo(const DacWrite& write, std::ostream* out) {
    *out << "{ctrl 0x" << std::hex << int(write.ctrl) << ", code " << std::dec << write.code << "}";
}

// DAC_CTRL as dac_write drives it for a channel number.
inline std::uint8_t dac_ctrl_for(int channel) { return static_cast<std::uint8_t>((channel - 1) & 0xFF & 0xCF); }

// How the recorded run ended.
enum class RunEnd {
    ended,    // the program ended: the rest state was written again at shut-down
    waiting,  // it waits for a key the script lacks
    stopped,  // a StoppingTrace stopped it, perhaps in the middle of a dac_write
};

// Every dac_write in the recorded events, each checked for its six writes.
inline std::vector<DacWrite> dac_writes(const std::vector<PortEvent>& events, RunEnd end = RunEnd::ended) {
    std::vector<PortEvent> writes;
    for (const PortEvent& event : events) {
        if (event.kind == PortEvent::Kind::out && event.port >= DAC_DATA_LO && event.port <= DAC_CTRL) {
            writes.push_back(event);
        }
    }
    std::vector<DacWrite> calls;
    if (end != RunEnd::stopped) {
        EXPECT_EQ(writes.size() % 6, 0u) << "a dac_write was cut short";
    }
    for (std::size_t i = 0; i + 6 <= writes.size(); i += 6) {
        const std::uint8_t c = writes[i].value;
        const std::vector<PortEvent> expected = {
            PortEvent::out(DAC_CTRL, c),
            PortEvent::out(DAC_DATA_LO, writes[i + 1].value),
            PortEvent::out(DAC_DATA_HI, writes[i + 2].value),
            PortEvent::out(DAC_CTRL, static_cast<std::uint8_t>(c | 0x30)),
            PortEvent::out(DAC_CTRL, static_cast<std::uint8_t>(c | 0x20)),
            PortEvent::out(DAC_CTRL, c),
        };
        EXPECT_EQ(std::vector<PortEvent>(writes.begin() + static_cast<long>(i), writes.begin() + static_cast<long>(i + 6)),
                  expected)
            << "dac_write " << i / 6;
        calls.push_back(DacWrite{c, static_cast<std::uint16_t>(writes[i + 1].value | writes[i + 2].value << 8)});
    }
    return calls;
}

// The dac_write calls of the menu items: without the rest state written at
// start-up (8 channels) and, for a program that ended, at shut-down.
inline std::vector<DacWrite> item_dac_writes(const std::vector<PortEvent>& events, RunEnd end) {
    std::vector<DacWrite> calls = dac_writes(events, end);
    const std::size_t rest = 8;
    const std::size_t drop_end = end == RunEnd::ended ? rest : 0;
    if (calls.size() < rest + drop_end) return {};
    return std::vector<DacWrite>(calls.begin() + rest, calls.end() - static_cast<long>(drop_end));
}

// Thrown out of a port access to stop the program where it is.
struct TestStopped {};

// Records like RecordingPortTrace and asks a hook after every port access
// whether to stop; the hook may also change the simulated world meanwhile.
class StoppingTrace : public RecordingPortTrace {
public:
    using Hook = std::function<bool(const PortEvent&)>;
    explicit StoppingTrace(Hook hook) : m_hook(std::move(hook)) {}

    void on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override {
        RecordingPortTrace::on_out(time_ns, port, value);
        ask();
    }
    void on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override {
        RecordingPortTrace::on_in(time_ns, port, value);
        ask();
    }

private:
    void ask() {
        if (m_hook(events().back())) throw TestStopped{};
    }
    Hook m_hook;
};

// A hook that stops at the n-th write of a value to a port.
inline StoppingTrace::Hook stop_at_write(std::uint16_t port, std::uint8_t value, int n) {
    return [port, value, n, seen = 0](const PortEvent& event) mutable {
        if (event.kind == PortEvent::Kind::out && event.port == port && event.value == value) ++seen;
        return seen >= n;
    };
}
