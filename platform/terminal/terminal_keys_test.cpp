#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

using namespace pc_keys;

std::vector<PcKey> decode(const std::vector<TerminalInput>& inputs) {
    const TerminalKeyMap map;
    TerminalKeyDecoder decoder(map);
    std::deque<PcKey> keys;
    for (const TerminalInput& input : inputs) decoder.feed(input, keys);
    decoder.finish(keys);
    return {keys.begin(), keys.end()};
}

TerminalInput character(char32_t c) { return TerminalInput{false, static_cast<std::uint32_t>(c)}; }
TerminalInput code(int key_code) { return TerminalInput{true, static_cast<std::uint32_t>(key_code)}; }

TEST(TerminalKeys, CharactersAndControlKeys) {
    struct Case {
        char32_t typed;
        PcKey key;
    };
    const Case cases[] = {
        {U'a', ch('a')},          {U'7', ch('7')},        {U'\r', ch(13)},    {U'\n', ch(13)},
        {0x7F, ch(8)},            {0x08, ch(8)},          {U'\t', ch(9)},     {U'ä', PcKey{0x84, 0}},
        {U'Ü', PcKey{0x9A, 0}},  {U'ß', PcKey{0xE1, 0}}, {U'°', PcKey{0xF8, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode({character(c.typed)}), std::vector<PcKey>{c.key}) << int(c.typed);
    // No code page 437 form, or a NUL that would read as half an extended key: dropped.
    EXPECT_TRUE(decode({character(U'€'), character(0)}).empty());
}

TEST(TerminalKeys, EscapeAloneOrAsAlt) {
    EXPECT_EQ(decode({character(27)}), std::vector<PcKey>{ch(27)});
    EXPECT_EQ(decode({character(27), character(U'b')}), std::vector<PcKey>{extended(0x30)});
    EXPECT_EQ(decode({character(27), character(U'M')}), std::vector<PcKey>{extended(0x32)});
    EXPECT_EQ(decode({character(27), character(U'1')}), std::vector<PcKey>{extended(0x78)});
    EXPECT_EQ(decode({character(27), character(U'0')}), std::vector<PcKey>{extended(0x81)});
    // Esc before anything else stays Esc, and the other key follows.
    EXPECT_EQ(decode({character(27), character(27), character(U'q')}), (std::vector<PcKey>{ch(27), alt('q')}));
    EXPECT_EQ(decode({character(27), character(U'-')}), (std::vector<PcKey>{ch(27), ch('-')}));
    EXPECT_EQ(decode({character(27), code(KEY_F(3))}), (std::vector<PcKey>{ch(27), f(3)}));
}

TEST(TerminalKeys, CursesKeyCodes) {
    struct Case {
        int key_code;
        PcKey key;
    };
    const Case cases[] = {
        {KEY_F(1), extended(0x3B)},  {KEY_F(10), extended(0x44)}, {KEY_F(11), extended(0x85)},
        {KEY_F(12), extended(0x86)}, {KEY_UP, extended(0x48)},    {KEY_DOWN, extended(0x50)},
        {KEY_LEFT, extended(0x4B)},  {KEY_RIGHT, extended(0x4D)}, {KEY_HOME, extended(0x47)},
        {KEY_END, extended(0x4F)},   {KEY_PPAGE, extended(0x49)}, {KEY_NPAGE, extended(0x51)},
        {KEY_IC, extended(0x52)},    {KEY_DC, extended(0x53)},    {KEY_BACKSPACE, ch(8)},
        {KEY_ENTER, ch(13)},
    };
    for (const Case& c : cases) EXPECT_EQ(decode({code(c.key_code)}), std::vector<PcKey>{c.key}) << c.key_code;
    EXPECT_TRUE(decode({code(KEY_MOUSE)}).empty());
}

TEST(TerminalKeys, ShiftedFunctionKeysOfXtermAndOfTheLinuxConsole) {
    struct Case {
        const char* sequence;
        int shifted;
    };
    const Case cases[] = {
        {"\x1b[1;2P", 1},  {"\x1b[1;2S", 4},  {"\x1b[15;2~", 5}, {"\x1b[19;2~", 8}, {"\x1b[21;2~", 10},
        {"\x1bO2R", 3},    {"\x1b[25~", 3},   {"\x1b[26~", 4},   {"\x1b[28~", 5},   {"\x1b[32~", 8},
        {"\x1b[34~", 10},
    };
    for (const Case& c : cases) EXPECT_EQ(usual_key_for_sequence(c.sequence), shift_f(c.shifted)) << c.sequence + 1;
    EXPECT_EQ(usual_key_for_sequence("\x1b[23~"), f(11));  // F11, and Shift+F1 on the Linux console
    EXPECT_EQ(usual_key_for_sequence("\x1b[1~"), HOME);
    EXPECT_FALSE(usual_key_for_sequence("\x1b[99~"));

    // No sequence stands for two different keys.
    const auto all = usual_key_sequences();
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t k = i + 1; k < all.size(); ++k) EXPECT_NE(all[i].sequence, all[k].sequence);
    }
}

}  // namespace
