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
};

bool is_ascii_alnum(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
    if (m_escape_pending) {
        m_escape_pending = false;
        if (!input.is_key_code && is_ascii_alnum(input.value)) {
            keys.push_back(alt(static_cast<char>(input.value)));
            return;
        }
        keys.push_back(ch(static_cast<char>(ESC)));
    }
    if (input.is_key_code) {
        if (const std::optional<PcKey> key = m_map.key_for_code(static_cast<int>(input.value))) keys.push_back(*key);
        return;
    }
    feed_character(input.value, keys);
}

void TerminalKeyDecoder::feed_character(std::uint32_t character, std::deque<PcKey>& keys) {
    switch (character) {
        case ESC:
            m_escape_pending = true;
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
    if (!m_escape_pending) return;
    m_escape_pending = false;
    keys.push_back(ch(static_cast<char>(ESC)));
}
