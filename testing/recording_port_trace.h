#pragma once
// A port trace for tests: every event in order, with its time.
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/port_trace.h"

struct PortEvent {
    enum class Kind { out, in, int_entry, iret };
    Kind kind = Kind::out;
    std::uint16_t port = 0;    // 0 for int_entry and iret
    std::uint8_t value = 0;    // the byte; the vector for int_entry
    std::uint64_t time_ns = 0; // not compared by ==

    static PortEvent out(std::uint16_t port, std::uint8_t value) { return {Kind::out, port, value}; }
    static PortEvent in(std::uint16_t port, std::uint8_t value) { return {Kind::in, port, value}; }
    static PortEvent int_entry(std::uint8_t vector) { return {Kind::int_entry, 0, vector}; }
    static PortEvent iret() { return {Kind::iret, 0, 0}; }
    bool operator==(const PortEvent& other) const {
        return kind == other.kind && port == other.port && value == other.value;
    }
};
std::ostream& operator<<(std::ostream& out, const PortEvent& event);  // as a port log line, without time

class RecordingPortTrace : public PortTrace {
public:
    void on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override;
    void on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override;
    void on_int(std::uint64_t time_ns, std::uint8_t vector) override;
    void on_iret(std::uint64_t time_ns) override;

    const std::vector<PortEvent>& events() const { return m_events; }
    // The values written to one port, in order.
    std::vector<std::uint8_t> writes_to(std::uint16_t port) const;
    // The number of reads of one port.
    int reads_of(std::uint16_t port) const;
    void clear() { m_events.clear(); }

private:
    std::vector<PortEvent> m_events;
};
