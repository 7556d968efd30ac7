#pragma once
// From what a terminal sends to PC keys: curses key codes (function and cursor
// keys, decoded by terminfo), characters (UTF-8, taken to code page 437), Esc
// followed at once by a letter or digit, which is how terminals send Alt, and the
// control sequences that curses hands over byte by byte because its entry for the
// terminal does not name them. One key press never becomes characters it did not
// mean: a sequence is read whole and stands for its PC key or for nothing.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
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
// console and rxvt (ESC [25~ ...), the other spellings of F1-F4, Home, End and the rest,
// and the numeric keypad in application mode (ESC O p ... ESC O y, ESC O M), whose keys
// give the characters of the main keys as a PC's keypad does with NumLock on.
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

// Turns terminal input into PC keys, in order. After Esc, "[" begins a control sequence
// (parameter and intermediate bytes up to a final byte, as ECMA-48 defines it; the Linux
// console's ESC [ [ A as well) and "O" a single-shift one (ESC O x); either is read whole
// and becomes its key among the usual sequences, or nothing: a modified key the PC keys
// do not have (Ctrl+Right), a paste's bracket (ESC [200~), a terminal's report.
class TerminalKeyDecoder {
public:
    explicit TerminalKeyDecoder(const TerminalKeyMap& map) : m_map(map) {}
    void feed(TerminalInput input, std::deque<PcKey>& keys);
    // Nothing more is waiting: an Esc still held back is the Esc key, Esc and "[" are those
    // two keys, Esc and "O" is Alt+O; a sequence cut off after more than that is dropped.
    void finish(std::deque<PcKey>& keys);
    // A sequence has begun and not ended: the rest of it may still be on its way.
    bool in_sequence() const { return m_state == State::control || m_state == State::linux_function_key; }

private:
    enum class State { text, escape, control, linux_function_key };

    void feed_character(std::uint32_t character, std::deque<PcKey>& keys);
    // Takes the next input into the sequence begun; false if it is no part of it (the
    // sequence has then been given up and the input stands on its own).
    bool continue_sequence(TerminalInput input, std::deque<PcKey>& keys);
    // After Esc: a sequence begins, or Esc with a letter or digit is Alt, or Esc stands alone.
    bool continue_escape(std::uint32_t c, std::deque<PcKey>& keys);
    void add_to_sequence(std::uint32_t c);  // one longer than any usual sequence is kept cut short
    void end_sequence(std::deque<PcKey>& keys);
    void give_up_sequence(std::deque<PcKey>& keys);

    const TerminalKeyMap& m_map;
    State m_state = State::text;
    std::string m_sequence;  // Esc and what followed it so far
};
