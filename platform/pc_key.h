#pragma once
// One key as the PC keyboard buffer holds it: the character code, and the
// scan code. An extended key (function and cursor keys, Alt+letter) has
// character 0 and is told apart by its scan code.
#include <cstdint>

struct PcKey {
    std::uint8_t character = 0;
    std::uint8_t scan_code = 0;

    bool is_extended() const { return character == 0; }
    bool operator==(const PcKey&) const = default;
};

// Keys with their PC codes, for scripts and tests.
namespace pc_keys {
inline constexpr std::uint8_t ENTER = 13;
inline constexpr std::uint8_t BACKSPACE = 8;
inline constexpr std::uint8_t TAB = 9;
inline constexpr std::uint8_t ESC = 27;
inline constexpr PcKey extended(std::uint8_t scan) { return PcKey{0, scan}; }
inline constexpr PcKey f(int n) { return extended(static_cast<std::uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11))); }
inline constexpr PcKey shift_f(int n) { return extended(static_cast<std::uint8_t>(0x53 + n)); }
inline constexpr PcKey UP = extended(0x48), DOWN = extended(0x50), LEFT = extended(0x4B), RIGHT = extended(0x4D);
inline constexpr PcKey HOME = extended(0x47), END = extended(0x4F), PGUP = extended(0x49), PGDN = extended(0x51);
inline constexpr PcKey INS = extended(0x52), DEL = extended(0x53);
PcKey alt(char letter_or_digit);  // Alt+Q -> scan 0x10 ... Alt+1 -> 0x78
inline constexpr PcKey ch(char c) { return PcKey{static_cast<std::uint8_t>(c), 0}; }
}  // namespace pc_keys
