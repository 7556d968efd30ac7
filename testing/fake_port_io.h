#pragma once
// A port primitive for the host PC in tests: records what reaches the
// machine's ports; reads answer from a script (0xFF, an empty bus, once it runs out).
#include <cstdint>
#include <vector>

#include "platform/host/port_io.h"
#include "testing/recording_port_trace.h"

class FakePortIo final : public PortIo {
public:
    std::uint8_t in(std::uint16_t port) override {
        const std::uint8_t value = m_next_read < answers.size() ? answers[m_next_read++] : 0xFF;
        seen.push_back(PortEvent::in(port, value));
        return value;
    }
    void out(std::uint16_t port, std::uint8_t value) override { seen.push_back(PortEvent::out(port, value)); }

    std::vector<std::uint8_t> answers;
    std::vector<PortEvent> seen;

private:
    std::size_t m_next_read = 0;
};
