#pragma once
// From what a terminal sends to PC keys: curses key codes (function and cursor
// keys, decoded by terminfo), characters (UTF-8, taken to code page 437), and
// Esc followed at once by a letter or digit, which is how terminals send Alt.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/pc_key.h"

// One thing read from the terminal: a character, or a curses key code.
struct TerminalInput {
    bool is_key_code = false;
    std::uint32_t value = 0;  // the Unicode character, or the key code
};

// Escape sequences that terminals commonly send for keys their terminfo entry may not name:
// the shifted function keys of xterm, tmux and screen (ESC [1;2P ...) and of the Linux
// console and rxvt (ESC [25~ ...), and the other spellings of F1-F4, Home, End and the rest.
struct KeySequence {
    std::string_view sequence;
    PcKey key;
};
std::span<const KeySequence> usual_key_sequences();
// The PC key that one of the usual sequences stands for.
std::optional<PcKey> usual_key_for_sequence(std::string_view sequence);

// The PC key of each curses key code that the terminal can send.
class TerminalKeyMap {
public:
    // Knows the codes that curses names itself: KEY_F(1..12), the cursor and editing keys.
    TerminalKeyMap();
    void add(int key_code, PcKey key) { m_keys[key_code] = key; }
    std::optional<PcKey> key_for_code(int key_code) const;

private:
    std::unordered_map<int, PcKey> m_keys;
};

// Turns terminal input into PC keys, in order.
class TerminalKeyDecoder {
public:
    explicit TerminalKeyDecoder(const TerminalKeyMap& map) : m_map(map) {}
    void feed(TerminalInput input, std::deque<PcKey>& keys);
    // Nothing more is waiting: an Esc still held back is the Esc key.
    void finish(std::deque<PcKey>& keys);

private:
    void feed_character(std::uint32_t character, std::deque<PcKey>& keys);

    const TerminalKeyMap& m_map;
    bool m_escape_pending = false;
};
