#pragma once
// The x86 port instructions, decoded from the bytes at a faulting instruction
// pointer: in/out with the port in DX or an 8-bit immediate, 8-, 16- and
// 32-bit wide (the 66 prefix makes the wide forms 16-bit), and the string
// forms INS/OUTS with or without a REP prefix. Anything else is not a port
// instruction.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct PortInstruction {
    enum class Direction { in, out };
    Direction direction = Direction::in;
    int width = 1;                       // bytes per transfer: 1, 2 or 4
    std::optional<std::uint8_t> immediate_port;  // the port of e4-e7; else DX
    bool string = false;                 // INS/OUTS: memory at RDI / RSI
    bool repeat = false;                 // REP: RCX transfers
    std::size_t length = 0;              // bytes of the instruction

    bool operator==(const PortInstruction&) const = default;
};

// The longest instruction the decoder looks at: prefixes and opcode and immediate.
inline constexpr std::size_t MAX_PORT_INSTRUCTION_BYTES = 15;

std::optional<PortInstruction> decode_port_instruction(std::span<const std::uint8_t> bytes);
