#pragma once
// What sees every port access of the PC, and the processor's
// interrupt entries and returns: the port log, test recordings.
#include <cstdint>

class PortTrace {
public:
    virtual ~PortTrace() = default;
    virtual void on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) = 0;
    virtual void on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) = 0;
    virtual void on_int(std::uint64_t time_ns, std::uint8_t vector) = 0;
    virtual void on_iret(std::uint64_t time_ns) = 0;
    // Hands what is buffered on (the PC calls it regularly and before it waits for a key).
    virtual void flush() {}
};
