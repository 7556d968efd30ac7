#include "platform/terminal/terminal_keys.h"

#include <array>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/cp437.h"

namespace {

using namespace pc_keys;  // the key names read best unqualified in the tables below

constexpr std::array USUAL_SEQUENCES{
    // Shift+F1..F10 as xterm, tmux and screen send them (and the older xterm form of 1..4).
    KeySequence{"\x1b[1;2P", shift_f(1)}, KeySequence{"\x1b[1;2Q", shift_f(2)},
    KeySequence{"\x1b[1;2R", shift_f(3)}, KeySequence{"\x1b[1;2S", shift_f(4)},
    KeySequence{"\x1b[15;2~", shift_f(5)}, KeySequence{"\x1b[17;2~", shift_f(6)},
    KeySequence{"\x1b[18;2~", shift_f(7)}, KeySequence{"\x1b[19;2~", shift_f(8)},
    KeySequence{"\x1b[20;2~", shift_f(9)}, KeySequence{"\x1b[21;2~", shift_f(10)},
    KeySequence{"\x1bO2P", shift_f(1)}, KeySequence{"\x1bO2Q", shift_f(2)},
    KeySequence{"\x1bO2R", shift_f(3)}, KeySequence{"\x1bO2S", shift_f(4)},
    // Shift+F3..F10 of the Linux console and rxvt (their Shift+F1, F2 send F11, F12).
    KeySequence{"\x1b[25~", shift_f(3)}, KeySequence{"\x1b[26~", shift_f(4)},
    KeySequence{"\x1b[28~", shift_f(5)}, KeySequence{"\x1b[29~", shift_f(6)},
    KeySequence{"\x1b[31~", shift_f(7)}, KeySequence{"\x1b[32~", shift_f(8)},
    KeySequence{"\x1b[33~", shift_f(9)}, KeySequence{"\x1b[34~", shift_f(10)},
    // Function keys in their other spellings (vt100, rxvt and PuTTY, Linux console).
    KeySequence{"\x1bOP", f(1)}, KeySequence{"\x1bOQ", f(2)}, KeySequence{"\x1bOR", f(3)},
    KeySequence{"\x1bOS", f(4)}, KeySequence{"\x1b[11~", f(1)}, KeySequence{"\x1b[12~", f(2)},
    KeySequence{"\x1b[13~", f(3)}, KeySequence{"\x1b[14~", f(4)}, KeySequence{"\x1b[15~", f(5)},
    KeySequence{"\x1b[17~", f(6)}, KeySequence{"\x1b[18~", f(7)}, KeySequence{"\x1b[19~", f(8)},
    KeySequence{"\x1b[20~", f(9)}, KeySequence{"\x1b[21~", f(10)}, KeySequence{"\x1b[23~", f(11)},
    KeySequence{"\x1b[24~", f(12)}, KeySequence{"\x1b[[A", f(1)}, KeySequence{"\x1b[[B", f(2)},
    KeySequence{"\x1b[[C", f(3)}, KeySequence{"\x1b[[D", f(4)}, KeySequence{"\x1b[[E", f(5)},
    // Cursor and editing keys in both cursor-key modes and the vt220 forms.
    KeySequence{"\x1b[A", UP}, KeySequence{"\x1b[B", DOWN}, KeySequence{"\x1b[C", RIGHT},
    KeySequence{"\x1b[D", LEFT}, KeySequence{"\x1bOA", UP}, KeySequence{"\x1bOB", DOWN},
    KeySequence{"\x1bOC", RIGHT}, KeySequence{"\x1bOD", LEFT}, KeySequence{"\x1b[H", HOME},
    KeySequence{"\x1b[F", END}, KeySequence{"\x1bOH", HOME}, KeySequence{"\x1bOF", END},
    KeySequence{"\x1b[1~", HOME}, KeySequence{"\x1b[4~", END}, KeySequence{"\x1b[7~", HOME},
    KeySequence{"\x1b[8~", END}, KeySequence{"\x1b[2~", INS}, KeySequence{"\x1b[3~", DEL},
    KeySequence{"\x1b[5~", PGUP}, KeySequence{"\x1b[6~", PGDN},
    // The numeric keypad in application mode (xterm, tmux, screen, vt100): digits, point,
    // comma, minus, plus, times, divide and Enter as the main keys give them.
    KeySequence{"\x1bOp", ch('0')}, KeySequence{"\x1bOq", ch('1')}, KeySequence{"\x1bOr", ch('2')},
    KeySequence{"\x1bOs", ch('3')}, KeySequence{"\x1bOt", ch('4')}, KeySequence{"\x1bOu", ch('5')},
    KeySequence{"\x1bOv", ch('6')}, KeySequence{"\x1bOw", ch('7')}, KeySequence{"\x1bOx", ch('8')},
    KeySequence{"\x1bOy", ch('9')}, KeySequence{"\x1bOn", ch('.')}, KeySequence{"\x1bOl", ch(',')},
    KeySequence{"\x1bOm", ch('-')}, KeySequence{"\x1bOk", ch('+')}, KeySequence{"\x1bOj", ch('*')},
    KeySequence{"\x1bOo", ch('/')}, KeySequence{"\x1bOM", ch(static_cast<char>(ENTER))},
};

// Longer than any of the usual sequences: one cut short at this length matches none of them.
constexpr std::size_t MAX_SEQUENCE = 16;
constexpr std::string_view CSI = "\x1b[";
constexpr std::string_view SS3 = "\x1bO";
constexpr std::uint32_t NO_CHARACTER = 0xFFFFFFFF;  // a curses key code, inside a sequence

bool is_ascii_alnum(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ECMA-48: parameter bytes 0x30-0x3F and intermediate bytes 0x20-0x2F go on, a final byte ends.
bool is_sequence_middle(std::uint32_t c) { return c >= 0x20 && c <= 0x3F; }
bool is_sequence_final(std::uint32_t c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

std::span<const KeySequence> usual_key_sequences() { return USUAL_SEQUENCES; }

std::optional<PcKey> usual_key_for_sequence(std::string_view sequence) {
    for (const KeySequence& known : USUAL_SEQUENCES) {
        if (known.sequence == sequence) return known.key;
    }
    return std::nullopt;
}

TerminalKeyMap::TerminalKeyMap() {
    for (int n = 1; n <= 12; ++n) add(KEY_F(n), f(n));
    add(KEY_UP, UP);
    add(KEY_DOWN, DOWN);
    add(KEY_LEFT, LEFT);
    add(KEY_RIGHT, RIGHT);
    add(KEY_HOME, HOME);
    add(KEY_END, END);
    add(KEY_PPAGE, PGUP);
    add(KEY_NPAGE, PGDN);
    add(KEY_IC, INS);
    add(KEY_DC, DEL);
    add(KEY_BACKSPACE, ch(static_cast<char>(BACKSPACE)));
    add(KEY_ENTER, ch(static_cast<char>(ENTER)));
}

std::optional<PcKey> TerminalKeyMap::key_for_code(int key_code) const {
    const auto found = m_keys.find(key_code);
    if (found == m_keys.end()) return std::nullopt;
    return found->second;
}

void TerminalKeyDecoder::feed(TerminalInput input, std::deque<PcKey>& keys) {
    if (m_state != State::text && continue_sequence(input, keys)) return;
    if (input.is_key_code) {
        if (const std::optional<PcKey> key = m_map.key_for_code(static_cast<int>(input.value))) keys.push_back(*key);
        return;
    }
    feed_character(input.value, keys);
}

bool TerminalKeyDecoder::continue_sequence(TerminalInput input, std::deque<PcKey>& keys) {
    const std::uint32_t c = input.is_key_code ? NO_CHARACTER : input.value;
    if (m_state == State::escape) return continue_escape(c, keys);
    if (m_state == State::control && m_sequence == CSI && c == '[') {
        m_state = State::linux_function_key;
        add_to_sequence(c);
        return true;
    }
    if (m_state == State::control && is_sequence_middle(c)) {
        add_to_sequence(c);
        return true;
    }
    if (!is_sequence_final(c)) {
        give_up_sequence(keys);
        return false;
    }
    add_to_sequence(c);
    end_sequence(keys);
    return true;
}

bool TerminalKeyDecoder::continue_escape(std::uint32_t c, std::deque<PcKey>& keys) {
    if (c == '[' || c == 'O') {
        m_state = State::control;
        add_to_sequence(c);
        return true;
    }
    m_state = State::text;
    m_sequence.clear();
    if (is_ascii_alnum(c)) {
        keys.push_back(alt(static_cast<char>(c)));
        return true;
    }
    keys.push_back(ch(static_cast<char>(ESC)));
    return false;
}

void TerminalKeyDecoder::add_to_sequence(std::uint32_t c) {
    if (m_sequence.size() < MAX_SEQUENCE) m_sequence += static_cast<char>(c);
}

void TerminalKeyDecoder::end_sequence(std::deque<PcKey>& keys) {
    if (const std::optional<PcKey> key = usual_key_for_sequence(m_sequence)) keys.push_back(*key);
    m_state = State::text;
    m_sequence.clear();
}

void TerminalKeyDecoder::give_up_sequence(std::deque<PcKey>& keys) {
    // Only the introducer came: the keys that sent it, as without sequences.
    if (m_state == State::escape || m_sequence == CSI) keys.push_back(ch(static_cast<char>(ESC)));
    if (m_sequence == CSI) keys.push_back(ch('['));
    if (m_sequence == SS3) keys.push_back(alt('O'));
    m_state = State::text;
    m_sequence.clear();
}

void TerminalKeyDecoder::feed_character(std::uint32_t character, std::deque<PcKey>& keys) {
    switch (character) {
        case ESC:
            m_state = State::escape;
            m_sequence.assign(1, static_cast<char>(ESC));
            return;
        case '\r':
        case '\n':
            keys.push_back(ch(static_cast<char>(ENTER)));
            return;
        case 0x7F:
        case BACKSPACE:
            keys.push_back(ch(static_cast<char>(BACKSPACE)));
            return;
        default:
            break;
    }
    // A NUL (Ctrl+Space) would read as half of an extended key: it is dropped.
    const std::optional<std::uint8_t> code = unicode_to_cp437(character);
    if (code && *code != 0) keys.push_back(PcKey{*code, 0});
}

void TerminalKeyDecoder::finish(std::deque<PcKey>& keys) {
    if (m_state != State::text) give_up_sequence(keys);
}
