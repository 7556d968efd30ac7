#include "platform/terminal/terminal_frontend.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include "platform/cp437.h"
#include "platform/terminal/crash_restore.h"

namespace {

using std::chrono::milliseconds;

constexpr auto READ_INTERVAL = milliseconds(1);  // the terminal is asked at most this often
constexpr int WAIT_MS = 5;                        // a wait for a key blocks at most this long
constexpr int ESC_DELAY_MS = 25;                  // Esc alone, or the start of a key's sequence
// Key codes of our own for the usual sequences a terminfo entry lacks.
constexpr int FIRST_OWN_KEY_CODE = KEY_MAX + 1;

bool locale_speaks_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The locale the environment names (LC_ALL, else LC_CTYPE, else LANG) is a UTF-8 one.
bool environment_asks_for_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower(value);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

// A plain ASCII stand-in for a code page 437 character, for terminals without UTF-8.
char ascii_stand_in(std::uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
    switch (code) {
        case 0x84: return 'a';
        case 0x94: return 'o';
        case 0x81: return 'u';
        case 0x8E: return 'A';
        case 0x99: return 'O';
        case 0x9A: return 'U';
        case 0xE1: return 's';
        case 0xB3: case 0xBA: return '|';
        case 0xC4: return '-';
        case 0xCD: return '=';
        case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return '#';
        default: break;
    }
    if (code >= 0xB3 && code <= 0xDA) return '+';  // the other box corners and crossings
    return code == 0 ? ' ' : '?';
}

// tputs hands out one character at a time; this collects them.
std::string* g_terminfo_output = nullptr;
int append_terminfo_char(int c) {
    g_terminfo_output->push_back(static_cast<char>(c));
    return c;
}

// Appends a terminfo capability (padding handled by tputs), if the terminal has it.
void append_capability(std::string& out, const char* capability) {
    if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return;
    g_terminfo_output = &out;
    tputs(capability, 1, append_terminfo_char);
    g_terminfo_output = nullptr;
}

char* capability(const char* name) { return tigetstr(const_cast<char*>(name)); }

// The first key code from `code` on that no sequence is bound to: curses numbers the keys an
// entry adds to the standard ones (xterm's and tmux's Ctrl+Left ...) from KEY_MAX + 1 on too.
int unbound_key_code(int code) {
    for (;; ++code) {
        char* bound = keybound(code, 0);
        if (bound == nullptr) return code;
        std::free(bound);
    }
}

void append_cursor_address(std::string& out, int row0, int column0) {
    const char* cup = capability("cup");
    if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) return;
    append_capability(out, tiparm(cup, row0, column0));
}

// SIGCONT only notes that the program was stopped and goes on; the front end acts on it
// at its next read or present.
volatile std::sig_atomic_t g_continued = 0;
struct sigaction g_previous_continue_action {};

extern "C" void note_continue(int) { g_continued = 1; }

void install_continue_hook() {
    struct sigaction action {};
    action.sa_handler = note_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    g_continued = 0;
    sigaction(SIGCONT, &action, &g_previous_continue_action);
}

void remove_continue_hook() { sigaction(SIGCONT, &g_previous_continue_action, nullptr); }

void write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::variant<std::unique_ptr<TerminalFrontend>, std::string> TerminalFrontend::open(const CheckedTerminal& checked) {
    const char* term = checked.term.c_str();
    std::setlocale(LC_ALL, "");
    // A UTF-8 locale that is asked for but not installed: the built-in C.UTF-8 speaks the same.
    if (!locale_speaks_utf8() && environment_asks_for_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    const bool unicode = locale_speaks_utf8();
    // Numbers are read and written the same way whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    crash_restore::save_mode(STDOUT_FILENO);
    // The size the terminal reports is the one curses goes by: not LINES or COLUMNS, nor terminfo's.
    use_env(FALSE);
    use_tioctl(TRUE);
    SCREEN* curses_screen = newterm(term, stdout, stdin);
    if (curses_screen == nullptr) return "cannot start the terminal TERM=" + std::string(term);
    set_term(curses_screen);
    install_continue_hook();
    return std::unique_ptr<TerminalFrontend>(new TerminalFrontend(curses_screen, unicode));
}

TerminalFrontend::TerminalFrontend(struct screen* curses_screen, bool unicode)
    : m_curses_screen(curses_screen), m_unicode(unicode) {
    cbreak();  // keys at once; the interrupt key stays a signal
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(ESC_DELAY_MS);
    nodelay(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    define_usual_keys();
    if (!adopt_terminal_size()) {
        m_too_small = true;
        show_size_notice();
    }
    crash_restore::arm();
}

TerminalFrontend::~TerminalFrontend() {
    if (!m_closed) close(m_last_screen);
}

void TerminalFrontend::define_usual_keys() {
    // Codes terminfo names beyond F12 are the shifted function keys: which is which
    // depends on the sequence (xterm's F13 is Shift+F1, the Linux console's is Shift+F3).
    for (int n = 13; n <= 24; ++n) {
        const std::string name = "kf" + std::to_string(n);
        const char* sequence = capability(name.c_str());
        if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
        if (const std::optional<PcKey> key = usual_key_for_sequence(sequence)) {
            m_key_map.add(KEY_F(n), *key);
        } else if (n <= 22) {
            m_key_map.add(KEY_F(n), pc_keys::shift_f(n - 12));
        }
    }
    // A usual sequence the entry names comes as the entry's code, and the sequence tells the key
    // whatever the entry calls it: vt100's KEY_A1 is the keypad's 1 where xterm's is its 7, and
    // vt100's KEY_F(9) is the keypad's 7. The sequences the entry lacks get codes of our own.
    int next_code = FIRST_OWN_KEY_CODE;
    for (const KeySequence& usual : usual_key_sequences()) {
        const std::string sequence(usual.sequence);
        const int known_code = key_defined(sequence.c_str());
        if (known_code > 0) m_key_map.add(known_code, usual.key);
        if (known_code != 0) continue;  // known already, or a prefix of a known one
        next_code = unbound_key_code(next_code);
        if (define_key(sequence.c_str(), next_code) == OK) m_key_map.add(next_code++, usual.key);
    }
}

std::optional<PcKey> TerminalFrontend::poll_key(std::uint64_t) {
    if (m_keys.empty() && !m_closed && RealClock::now() - m_last_read >= READ_INTERVAL) read_input(0);
    if (m_keys.empty()) return std::nullopt;
    const PcKey key = m_keys.front();
    m_keys.pop_front();
    return key;
}

std::uint64_t TerminalFrontend::wait_for_key(std::uint64_t) {
    if (!m_keys.empty() || m_closed) return 0;
    const RealClock::time_point start = RealClock::now();
    read_input(WAIT_MS);
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now() - start).count());
}

void TerminalFrontend::read_input(int timeout_ms) {
    resume_if_continued();
    wtimeout(stdscr, timeout_ms);
    bool waited_for_sequence = false;
    for (;;) {
        wint_t character = 0;
        const int result = wget_wch(stdscr, &character);
        if (timeout_ms != 0) {
            wtimeout(stdscr, 0);
            timeout_ms = 0;
        }
        // A sequence begun is read to its end: the rest of it gets as long as an Esc's.
        if (result == ERR && m_decoder.in_sequence() && !waited_for_sequence) {
            waited_for_sequence = true;
            wtimeout(stdscr, ESC_DELAY_MS);
            timeout_ms = ESC_DELAY_MS;
            continue;
        }
        if (result == ERR) break;
        if (result == KEY_CODE_YES && character == KEY_RESIZE) {
            on_resize();
            continue;
        }
        m_decoder.feed(TerminalInput{result == KEY_CODE_YES, static_cast<std::uint32_t>(character)}, m_keys);
    }
    m_decoder.finish(m_keys);
    m_last_read = RealClock::now();
    // A terminal that has gone away (its window closed, the pty's other end
    // shut) ends the program as its hangup signal would.
    if (terminal_hung_up()) std::raise(SIGHUP);
}

bool TerminalFrontend::terminal_hung_up() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TerminalFrontend::adopt_terminal_size() {
    // Curses has its own idea only where the terminal reports no size (it falls back on terminfo's).
    const TerminalSize size = terminal_size();
    if (size.width != COLS || size.height != LINES) resize_term(size.height, size.width);
    return holds_screen(size);
}

void TerminalFrontend::on_resize() {
    clearok(curscr, TRUE);  // what the terminal shows now is not known: all of it afresh
    if (!adopt_terminal_size()) {
        m_too_small = true;
        show_size_notice();
        return;
    }
    // Large enough (again): the whole screen as it is now.
    m_too_small = false;
    m_shown_valid = false;
    m_shown_cursor_visible = -1;
    m_last_screen_seen = nullptr;
    present(m_last_screen);
}

void TerminalFrontend::resume_if_continued() {
    if (g_continued == 0 || m_closed) return;
    g_continued = 0;
    reset_prog_mode();
    on_resize();
}

void TerminalFrontend::show_size_notice() {
    werase(stdscr);
    const std::string notice =
        "Terminal too small: 80 x 25 needed (now " + std::to_string(COLS) + " x " + std::to_string(LINES) + ")";
    mvwaddnstr(stdscr, 0, 0, notice.c_str(), COLS);
    curs_set(0);
    m_shown_cursor_visible = -1;
    wrefresh(stdscr);
}

void TerminalFrontend::draw_cell(int column, int row, std::uint8_t cp437) {
    if (m_unicode) {
        const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cp437)), L'\0'};
        cchar_t cell{};
        setcchar(&cell, text, A_NORMAL, 0, nullptr);
        mvwadd_wch(stdscr, row - 1, column - 1, &cell);
    } else {
        mvwaddch(stdscr, row - 1, column - 1, static_cast<chtype>(static_cast<unsigned char>(ascii_stand_in(cp437))));
    }
}

void TerminalFrontend::present(const TextScreen& screen) {
    if (m_closed) return;
    resume_if_continued();
    if (m_shown_valid && &screen == m_last_screen_seen && screen.generation() == m_last_generation) return;
    m_last_screen_seen = &screen;
    m_last_generation = screen.generation();
    if (&screen != &m_last_screen) m_last_screen = screen;
    if (m_too_small) return;

    bool changed = !m_shown_valid;
    const auto& cells = screen.cells();
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const std::size_t i = static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
            if (m_shown_valid && m_shown[i] == cells[i]) continue;
            draw_cell(column, row, cells[i]);
            m_shown[i] = cells[i];
            changed = true;
        }
    }
    m_shown_valid = true;
    const int visible = screen.cursor_type().visible() ? 1 : 0;
    if (visible != m_shown_cursor_visible) {
        curs_set(visible);
        m_shown_cursor_visible = visible;
        changed = true;
    }
    // A hidden cursor's moves are not worth a byte; it is placed when cells change or it shows.
    const bool cursor_moved = screen.cursor_column() != m_shown_cursor_column || screen.cursor_row() != m_shown_cursor_row;
    if (visible == 1 && cursor_moved) changed = true;
    if (!changed) return;
    m_shown_cursor_column = screen.cursor_column();
    m_shown_cursor_row = screen.cursor_row();
    wmove(stdscr, m_shown_cursor_row - 1, m_shown_cursor_column - 1);
    wrefresh(stdscr);
}

void TerminalFrontend::close(const TextScreen& final_screen) {
    if (m_closed) return;
    m_closed = true;
    crash_restore::disarm();
    endwin();  // back to the normal screen and the terminal's normal mode
    remove_continue_hook();

    const std::string out = final_screen_text(final_screen, terminal_size());
    std::fflush(stdout);
    write_all(STDOUT_FILENO, out);
    delscreen(m_curses_screen);
    m_curses_screen = nullptr;
}

// The last screen stays visible: printed again at the top left of the normal screen. A
// terminal smaller than the screen gets what fits, so that no row runs into another: each
// row cut to the width, and as many rows as the height holds, from the top, or up to the
// cursor's row where that lies below them, so that the cursor stays behind its prompt.
std::string TerminalFrontend::final_screen_text(const TextScreen& final_screen, TerminalSize size) const {
    const int shown_columns = std::min(size.width, SCREEN_COLUMNS);
    const int shown_rows = std::min(size.height, SCREEN_ROWS);
    const int first_row = std::max(1, final_screen.cursor_row() - shown_rows + 1);
    // A cursor beyond the width waits in the last column, which its row leaves blank.
    const bool cursor_cut_off = final_screen.cursor_column() > shown_columns;
    std::string out;
    append_capability(out, capability("clear"));
    for (int row = first_row; row < first_row + shown_rows; ++row) {
        const int width = cursor_cut_off && row == final_screen.cursor_row() ? shown_columns - 1 : shown_columns;
        std::string text;
        int last_nonblank = 0;
        for (int column = 1; column <= width; ++column) {
            const std::uint8_t code = final_screen.cell(column, row);
            if (code != ' ' && code != 0) last_nonblank = column;
        }
        if (last_nonblank == 0) continue;
        for (int column = 1; column <= last_nonblank; ++column) {
            const std::uint8_t code = final_screen.cell(column, row);
            if (m_unicode) {
                append_utf8(text, cp437_to_unicode(code));
            } else {
                text += ascii_stand_in(code);
            }
        }
        append_cursor_address(out, row - first_row, 0);
        out += text;
    }
    append_cursor_address(out, final_screen.cursor_row() - first_row, std::min(final_screen.cursor_column(), shown_columns) - 1);
    append_capability(out, capability("cnorm"));
    return out;
}
