#pragma once
// The host PC's port primitive: one byte in or out. In production the
// processor's own instructions (after ioperm granted the ports); in tests a
// fake that records or answers.
#include <cstdint>

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual std::uint8_t in(std::uint16_t port) = 0;
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};

// Whether this build has port instructions (x86 only).
bool port_instructions_built();

#if defined(__x86_64__) || defined(__i386__)
// IN AL,DX and OUT DX,AL. Faults unless the ports were granted.
class InstructionPortIo final : public PortIo {
public:
    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
};
#endif
