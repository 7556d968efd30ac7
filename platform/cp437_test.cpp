#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Code page 437 as published for the PC, sixteen codes a row, written as the glyphs
// themselves; code 0 shows blank, 0xFF is the no-break space.
constexpr std::array<std::string_view, 16> KNOWN_ROWS{
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO",   "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ",   "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",   "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

std::vector<char32_t> known_table() {
    std::vector<char32_t> table;
    for (const std::string_view row : KNOWN_ROWS) {
        for (std::size_t i = 0; i < row.size();) table.push_back(next_utf8(row, i));
    }
    return table;
}

TEST(Cp437, EveryCodeShowsAsTheKnownCharacterAndComesBack) {
    const std::vector<char32_t> known = known_table();
    ASSERT_EQ(known.size(), 256u);
    std::string all_codes;
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        EXPECT_EQ(cp437_to_unicode(byte), known[byte]) << code;
        // Code 0 shows as a blank and so comes back as the space.
        EXPECT_EQ(unicode_to_cp437(known[byte]), code == 0 ? 0x20 : code) << code;
        all_codes += static_cast<char>(byte);
    }
    std::string expected = all_codes;
    expected[0] = ' ';
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all_codes)), expected);
}

TEST(Cp437, LookAlikesControlCharactersAndCharactersItLacks) {
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);  // Greek beta for sharp s
    EXPECT_EQ(unicode_to_cp437(U'\u03BC'), 0xE6);  // Greek mu for micro sign
    EXPECT_EQ(unicode_to_cp437(U'\u2126'), 0xEA);  // ohm sign for Omega
    EXPECT_EQ(unicode_to_cp437(U'\x01'), 0x01);    // Ctrl+A as itself
    EXPECT_EQ(unicode_to_cp437(U'\x7F'), 0x7F);
    EXPECT_FALSE(unicode_to_cp437(U'€'));
    EXPECT_FALSE(unicode_to_cp437(U'\uFFFD'));

    EXPECT_EQ(utf8_to_cp437("Überlauf"), "\x9A" "berlauf");
    EXPECT_EQ(utf8_to_cp437("für erhöht ÄÖÜäöüß"), "f\x81r erh\x94ht \x8E\x99\x9A\x84\x94\x81\xE1");
    EXPECT_EQ(utf8_to_cp437("╔══╗║╚╝█"), "\xC9\xCD\xCD\xBB\xBA\xC8\xBC\xDB");
    EXPECT_EQ(utf8_to_cp437("€ x"), "? x");        // no code page 437 form
    EXPECT_EQ(utf8_to_cp437("a\xFF" "b"), "a?b");  // malformed UTF-8
}

TEST(Utf8, EachLengthEncodesAndDecodesAsTheStandardSays) {
    struct Case {
        char32_t c;
        std::string_view bytes;
    };
    const Case cases[] = {
        {U'A', "A"},         {U'\x7F', "\x7F"},         {U'\u00E4', "\xC3\xA4"},         {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"}, {U'\u2591', "\xE2\x96\x91"}, {U'\uFFFF', "\xEF\xBF\xBF"},
        {U'\U00010000', "\xF0\x90\x80\x80"}, {U'\U0001F600', "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_utf8(out, c.c);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.c);
        std::size_t i = 0;
        EXPECT_EQ(next_utf8(c.bytes, i), c.c) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(i, c.bytes.size());
    }
}

TEST(Utf8, MalformedBytesGiveTheReplacementAndDecodingGoesOn) {
    struct Case {
        std::string_view bytes;
        std::size_t consumed;  // where the next character starts
    };
    const Case cases[] = {
        {"\xFF" "A", 1},      // no lead byte
        {"\x80" "A", 1},      // a continuation byte alone
        {"\xC3", 1},          // cut off at the end
        {"\xE2\x96" "A", 2},  // cut off by the next character
        {"\xF0\x9F\x98", 3},
    };
    for (const Case& c : cases) {
        std::size_t i = 0;
        EXPECT_EQ(next_utf8(c.bytes, i), U'\uFFFD') << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(i, c.consumed);
    }
}

}  // namespace
