#pragma once
// The text of a port log line, written in one place for every writer of it:
//   <t> out 0x302 0x07 | <t> in 0x304 0x8f | <t> int 0x0b | <t> iret
// Each function writes at `at` and returns the end; a whole line with its
// time and newline takes at most MAX_LINE_BYTES. Formatted by hand: the port
// log writes tens of millions of lines a second.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace port_log_line {

inline constexpr std::size_t MAX_LINE_BYTES = 64;

inline char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

inline char* put_hex(char* at, unsigned value, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) *at++ = HEX[(value >> (4 * i)) & 0xF];
    return at;
}

// "<t> ", t in decimal.
inline char* put_time(char* at, std::uint64_t time_ns) {
    at = std::to_chars(at, at + 20, time_ns).ptr;
    *at = ' ';
    return at + 1;
}

// "out 0x302 0x07" or "in 0x302 0x07": the name, the port and the byte.
inline char* put_access(char* at, std::string_view name, std::uint16_t port, std::uint8_t value) {
    at = put_text(at, name);
    at = put_hex(put_text(at, " 0x"), port, 3);
    return put_hex(put_text(at, " 0x"), value, 2);
}

inline char* put_out(char* at, std::uint16_t port, std::uint8_t value) { return put_access(at, "out", port, value); }
inline char* put_in(char* at, std::uint16_t port, std::uint8_t value) { return put_access(at, "in", port, value); }
inline char* put_int(char* at, std::uint8_t vector) { return put_hex(put_text(at, "int 0x"), vector, 2); }
inline char* put_iret(char* at) { return put_text(at, "iret"); }

}  // namespace port_log_line
