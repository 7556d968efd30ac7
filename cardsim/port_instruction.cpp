/*
 * Turns raw code bytes into a description of one port instruction, or into nothing. read_prefixes
 * counts the leading prefix bytes; the byte after them is the opcode, which selects the direction,
 * the width and whether an immediate or a repeat is allowed. No state is kept between calls, and
 * nothing past the given span is read.
 */
#include "cardsim/port_instruction.h"

namespace {

constexpr std::uint8_t OPERAND_SIZE = 0x66;
constexpr std::uint8_t REP = 0xF3;
constexpr std::uint8_t REPNE = 0xF2;  // acts as REP on the string port instructions

struct Prefixes {
    bool operand_size = false;
    bool repeat = false;
    std::size_t count = 0;
};

Prefixes read_prefixes(std::span<const std::uint8_t> bytes) {
    Prefixes prefixes;
    // Stops one byte short of the maximum to leave room for the opcode. Prefixes may come in
    // either order and may recur.
    while (prefixes.count < bytes.size() && prefixes.count < MAX_PORT_INSTRUCTION_BYTES - 1) {
        const std::uint8_t byte = bytes[prefixes.count];
        if (byte == OPERAND_SIZE) prefixes.operand_size = true;
        else if (byte == REP || byte == REPNE) prefixes.repeat = true;
        else break;
        ++prefixes.count;
    }
    return prefixes;
}

}  // namespace

std::optional<PortInstruction> decode_port_instruction(std::span<const std::uint8_t> bytes) {
    const Prefixes prefixes = read_prefixes(bytes);
    if (prefixes.count >= bytes.size()) return std::nullopt;
    const std::uint8_t opcode = bytes[prefixes.count];
    PortInstruction instruction;
    const bool wide = (opcode & 1) != 0;
    // The byte forms ignore the 66 prefix: 66 EC has width 1 and length 2.
    instruction.width = wide ? (prefixes.operand_size ? 2 : 4) : 1;
    instruction.length = prefixes.count + 1;
    switch (opcode) {
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
        // At this point length is also the index of the immediate, so E4 alone (length 1, size 1)
        // is refused before it is read.
        if (prefixes.repeat || instruction.length >= bytes.size()) return std::nullopt;
        instruction.immediate_port = bytes[instruction.length];
        instruction.length += 1;
        instruction.direction = opcode < 0xE6 ? PortInstruction::Direction::in : PortInstruction::Direction::out;
        return instruction;
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
        if (prefixes.repeat) return std::nullopt;
        instruction.direction = opcode < 0xEE ? PortInstruction::Direction::in : PortInstruction::Direction::out;
        return instruction;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
        instruction.string = true;
        instruction.repeat = prefixes.repeat;
        instruction.direction = opcode < 0x6E ? PortInstruction::Direction::in : PortInstruction::Direction::out;
        return instruction;
    default: return std::nullopt;
    }
}
