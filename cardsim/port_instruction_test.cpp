#include "cardsim/port_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using D = PortInstruction::Direction;

PortInstruction op(D direction, int width, std::size_t length) {
    PortInstruction instruction;
    instruction.direction = direction;
    instruction.width = width;
    instruction.length = length;
    return instruction;
}
PortInstruction with_port(PortInstruction instruction, std::uint8_t port) {
    instruction.immediate_port = port;
    return instruction;
}
PortInstruction string_op(D direction, int width, std::size_t length, bool repeat) {
    PortInstruction instruction = op(direction, width, length);
    instruction.string = true;
    instruction.repeat = repeat;
    return instruction;
}

TEST(PortInstructionTest, DecodesEveryFormWithItsWidthPortAndLength) {
    struct Case {
        Bytes bytes;
        PortInstruction expected;
    };
    const std::vector<Case> cases = {
        {{0xEC}, op(D::in, 1, 1)},                                   // in al,dx
        {{0xED}, op(D::in, 4, 1)},                                   // in eax,dx
        {{0x66, 0xED}, op(D::in, 2, 2)},                             // in ax,dx
        {{0xEE}, op(D::out, 1, 1)},                                  // out dx,al
        {{0xEF}, op(D::out, 4, 1)},                                  // out dx,eax
        {{0x66, 0xEF}, op(D::out, 2, 2)},                            // out dx,ax
        {{0xE4, 0x80}, with_port(op(D::in, 1, 2), 0x80)},            // in al,0x80
        {{0xE5, 0x21}, with_port(op(D::in, 4, 2), 0x21)},            // in eax,0x21
        {{0x66, 0xE5, 0x21}, with_port(op(D::in, 2, 3), 0x21)},      // in ax,0x21
        {{0xE6, 0x20}, with_port(op(D::out, 1, 2), 0x20)},           // out 0x20,al
        {{0x66, 0xE7, 0xFF}, with_port(op(D::out, 2, 3), 0xFF)},     // out 0xff,ax
        {{0xE7, 0x00}, with_port(op(D::out, 4, 2), 0x00)},           // out 0x00,eax
        {{0x6C}, string_op(D::in, 1, 1, false)},                     // insb
        {{0x6D}, string_op(D::in, 4, 1, false)},                     // insd
        {{0x66, 0x6D}, string_op(D::in, 2, 2, false)},               // insw
        {{0x6E}, string_op(D::out, 1, 1, false)},                    // outsb
        {{0x66, 0x6F}, string_op(D::out, 2, 2, false)},              // outsw
        {{0xF3, 0x6C}, string_op(D::in, 1, 2, true)},                // rep insb
        {{0xF3, 0x66, 0x6D}, string_op(D::in, 2, 3, true)},          // rep insw, prefixes in either order
        {{0x66, 0xF3, 0x6F}, string_op(D::out, 2, 3, true)},         // rep outsw
        {{0xF3, 0x6F}, string_op(D::out, 4, 2, true)},               // rep outsd
        {{0xEE, 0x90, 0x90}, op(D::out, 1, 1)},                      // bytes after the instruction are not part of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const auto decoded = decode_port_instruction(c.bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST(PortInstructionTest, RefusesWhatIsNoPortInstruction) {
    const std::vector<Bytes> cases = {
        {},                  // nothing readable
        {0x66},              // a prefix alone
        {0xE4},              // an immediate form cut short
        {0x90},              // nop
        {0x0F, 0x0B},        // ud2
        {0x8B, 0x00},        // mov eax,[rax]: an ordinary memory fault
        {0xF3, 0xEC},        // rep on a non-string form
        {0xF3, 0xE6, 0x80},  // rep on an immediate form
        {0xFA},              // cli
        Bytes(15, 0x66),     // prefixes up to the longest instruction
    };
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_FALSE(decode_port_instruction(bytes).has_value());
    }
}

}  // namespace
