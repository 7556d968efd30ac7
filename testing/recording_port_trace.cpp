/*
 * Appends each port access and interrupt event to one list in the order of the calls, and answers
 * questions about single ports by scanning it. Events can also be printed as log lines, which
 * GoogleTest uses when a comparison fails.
 */
#include "testing/recording_port_trace.h"

#include <string_view>

#include "platform/sim/port_log_line.h"

std::ostream& operator<<(std::ostream& out, const PortEvent& event) {
    char line[port_log_line::MAX_LINE_BYTES];
    // Each put function returns the end of what it wrote; starting at line gives an empty text if
    // no case applies.
    char* end = line;
    switch (event.kind) {
    case PortEvent::Kind::out: end = port_log_line::put_out(line, event.port, event.value); break;
    case PortEvent::Kind::in: end = port_log_line::put_in(line, event.port, event.value); break;
    case PortEvent::Kind::int_entry: end = port_log_line::put_int(line, event.value); break;
    case PortEvent::Kind::iret: end = port_log_line::put_iret(line); break;
    }
    // The length comes from the two pointers, so the buffer needs no terminating zero.
    return out << std::string_view(line, static_cast<std::size_t>(end - line));
}

void RecordingPortTrace::on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    m_events.push_back(PortEvent{PortEvent::Kind::out, port, value, time_ns});
}

void RecordingPortTrace::on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    m_events.push_back(PortEvent{PortEvent::Kind::in, port, value, time_ns});
}

void RecordingPortTrace::on_int(std::uint64_t time_ns, std::uint8_t vector) {
    // The vector is stored in value, with port 0.
    m_events.push_back(PortEvent{PortEvent::Kind::int_entry, 0, vector, time_ns});
}

void RecordingPortTrace::on_iret(std::uint64_t time_ns) {
    m_events.push_back(PortEvent{PortEvent::Kind::iret, 0, 0, time_ns});
}

std::vector<std::uint8_t> RecordingPortTrace::writes_to(std::uint16_t port) const {
    std::vector<std::uint8_t> values;
    for (const PortEvent& event : m_events) {
        // The kind must be checked as well as the port, since reads of the same port are in the
        // same list.
        if (event.kind == PortEvent::Kind::out && event.port == port) values.push_back(event.value);
    }
    return values;
}

int RecordingPortTrace::reads_of(std::uint16_t port) const {
    int count = 0;
    for (const PortEvent& event : m_events) {
        if (event.kind == PortEvent::Kind::in && event.port == port) ++count;
    }
    return count;
}
