#pragma once
// Code page 437, the PC's character set, and the Unicode characters it stands for,
// with the UTF-8 form in which terminals, sources and tests write them. The one
// table of the PC's characters: the screen, the terminal and its keys all use it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Unicode character code page 437 shows for a code; 0x00 shows blank, 0x01..0x1F and
// 0x7F their graphic glyphs.
char32_t cp437_to_unicode(std::uint8_t code);
// The code of a Unicode character: ASCII (control characters included) as itself, the
// glyphs and letters of the table, and a few look-alikes; nothing for a character it lacks.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Appends the UTF-8 form of one character.
void append_utf8(std::string& out, char32_t c);
// Decodes the UTF-8 character at text[i] and moves i past it; a malformed or cut-off
// sequence gives U+FFFD and moves i past the bytes that were read.
char32_t next_utf8(std::string_view text, std::size_t& i);

// UTF-8 text to code page 437 bytes; a character with no code page 437 form becomes '?'.
std::string utf8_to_cp437(std::string_view utf8);
std::string cp437_to_utf8(std::string_view cp437);
