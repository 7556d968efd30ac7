#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/cp437.h"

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

// What a terminal sends, as curses hands the bytes of a sequence it does not know: one character at a time.
std::vector<TerminalInput> sent(std::string_view utf8) {
    std::vector<TerminalInput> inputs;
    for (std::size_t i = 0; i < utf8.size();) inputs.push_back(character(next_utf8(utf8, i)));
    return inputs;
}
std::vector<PcKey> decode(std::string_view utf8) { return decode(sent(utf8)); }

std::string printable(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) shown += c == '\x1b' ? std::string("ESC ") : std::string(1, c);
    return shown;
}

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

// Keys the PC keys do not have, and what terminals send that is no key, come to nothing;
// the key after them is read as itself.
TEST(TerminalKeys, UnknownSequencesAreDroppedWhole) {
    const std::string long_parameters = "\x1b[" + std::string(60, '1') + "~";
    const std::string_view cases[] = {
        "\x1b[1;5C",  // Ctrl+Right
        "\x1b[1;5D",  // Ctrl+Left
        "\x1b[1;3A",  // Alt+Up
        "\x1b[1;2A",  // Shift+Up
        "\x1b[1;5P",  // Ctrl+F1
        "\x1b[23;2~", // Shift+F11
        "\x1b[3;5~",  // Ctrl+Del
        "\x1b[Z",     // Shift+Tab
        "\x1bO5P",    // Ctrl+F1 of older xterms
        "\x1bOE",     // the keypad's 5 with NumLock off
        "\x1b[[Z",    // the Linux console's form, a key it does not have
        "\x1b[?1;2c", // a terminal's answer to an attribute query
        "\x1b[2 q",   // with an intermediate byte
        long_parameters,
    };
    for (const std::string_view bytes : cases) {
        EXPECT_EQ(decode(std::string(bytes) + "7"), std::vector<PcKey>{ch('7')}) << printable(bytes);
    }
}

TEST(TerminalKeys, KnownSequencesHandedOverByteByByteAreTheirKeys) {
    struct Case {
        std::string_view bytes;
        PcKey key;
    };
    const Case cases[] = {
        {"\x1b[A", UP},          {"\x1bOD", LEFT},         {"\x1b[3~", DEL},         {"\x1b[[A", f(1)},
        {"\x1b[[E", f(5)},       {"\x1b[1;2P", shift_f(1)}, {"\x1bO2Q", shift_f(2)},  {"\x1b[21;2~", shift_f(10)},
        {"\x1b[25~", shift_f(3)}, {"\x1b[24~", f(12)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(std::string(c.bytes) + "1"), (std::vector<PcKey>{c.key, ch('1')})) << printable(c.bytes);
    }
}

// In application mode the keypad sends ESC O p ... ESC O y; its keys give what the main keys give.
TEST(TerminalKeys, KeypadGivesTheMainKeysCharacters) {
    for (char digit = '0'; digit <= '9'; ++digit) {
        const std::string bytes = std::string("\x1bO") + static_cast<char>('p' + (digit - '0'));
        EXPECT_EQ(decode(bytes), std::vector<PcKey>{ch(digit)}) << printable(bytes);
    }
    EXPECT_EQ(decode("\x1bOn\x1bOl\x1bOm\x1bOk\x1bOj\x1bOo\x1bOM"),
              (std::vector<PcKey>{ch('.'), ch(','), ch('-'), ch('+'), ch('*'), ch('/'), ch(13)}));
}

TEST(TerminalKeys, PastedTextComesAsTypedWithoutItsBrackets) {
    EXPECT_EQ(decode("\x1b[200~2\x1b[201~"), std::vector<PcKey>{ch('2')});
    EXPECT_EQ(decode("\x1b[200~-1.5\r\x1b[201~"), (std::vector<PcKey>{ch('-'), ch('1'), ch('.'), ch('5'), ch(13)}));
}

// A sequence ends early at anything that cannot be part of it; that input stands on its own.
// Esc and "[" or "O" alone stay the keys they are without sequences.
TEST(TerminalKeys, SequenceCutShortOrOnlyBegun) {
    struct Case {
        std::vector<TerminalInput> inputs;
        std::vector<PcKey> keys;
    };
    const Case cases[] = {
        {sent("\x1b["), {ch(27), ch('[')}},
        {sent("\x1bO"), {alt('O')}},
        {sent("\x1b[1;5"), {}},
        {sent("\x1b[["), {}},
        {sent("\x1b[12\r"), {ch(13)}},
        {sent("\x1b[1ä"), {PcKey{0x84, 0}}},
        {sent("\x1b[1;5\x1b[B"), {DOWN}},
        {sent("\x1bO\x1bOq"), {alt('O'), ch('1')}},
        {sent("\x1b\x1b[A"), {ch(27), UP}},
        {{character(27), character('['), code(KEY_F(3))}, {ch(27), ch('['), f(3)}},
        {{character(27), character('['), character('1'), code(KEY_F(3))}, {f(3)}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.inputs), c.keys) << "case " << &c - cases;
}

// The front end asks whether a sequence is still open before it gives up waiting for the rest.
TEST(TerminalKeys, TellsWhileASequenceIsOpen) {
    const TerminalKeyMap map;
    TerminalKeyDecoder decoder(map);
    std::deque<PcKey> keys;
    const auto open_after = [&](std::string_view bytes) {
        for (const TerminalInput& input : sent(bytes)) decoder.feed(input, keys);
        return decoder.in_sequence();
    };
    EXPECT_FALSE(open_after("\x1b"));  // for a lone Esc curses itself waits
    EXPECT_TRUE(open_after("["));
    EXPECT_TRUE(open_after("1;5"));
    EXPECT_FALSE(open_after("C"));
    EXPECT_TRUE(open_after("\x1bO"));
    EXPECT_FALSE(open_after("q"));
    EXPECT_EQ(keys, (std::deque<PcKey>{ch('1')}));
}

}  // namespace
