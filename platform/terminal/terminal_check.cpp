#include "platform/terminal/terminal_check.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text_screen.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace {

bool has_string_capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// What the front end cannot draw without: it places every cell with cup and clears the
// normal screen with clear before it prints the last screen there. Hiding the cursor
// (civis, cnorm) is welcome but not needed: without it the cursor simply stays visible.
std::optional<std::string> missing_capabilities() {
    const bool addressing = has_string_capability("cup");
    const bool clearing = has_string_capability("clear");
    if (addressing && clearing) return std::nullopt;
    if (clearing) return std::string("place the cursor");
    if (addressing) return std::string("clear the screen");
    return std::string("place the cursor or clear the screen");
}

}  // namespace

TerminalSize terminal_size() {
    winsize reported{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &reported) != 0) reported = winsize{};
    return TerminalSize{reported.ws_col > 0 ? reported.ws_col : SCREEN_COLUMNS,
                        reported.ws_row > 0 ? reported.ws_row : SCREEN_ROWS};
}

bool holds_screen(const TerminalSize& size) { return size.width >= SCREEN_COLUMNS && size.height >= SCREEN_ROWS; }

std::optional<std::string> check_terminal_type(const char* term) {
    if (term == nullptr || *term == '\0') return std::string("TERM is not set: cannot tell what terminal this is");
    // Only the terminfo entry is read; the terminal itself is not touched.
    int setup_error = 0;
    if (setupterm(term, STDOUT_FILENO, &setup_error) != OK) return "no terminfo entry for TERM=" + std::string(term);
    const std::optional<std::string> missing = missing_capabilities();
    del_curterm(cur_term);
    if (!missing) return std::nullopt;
    return "TERM=" + std::string(term) + " cannot " + *missing + ": use a terminal that can";
}

std::variant<CheckedTerminal, std::string> check_terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return std::string("standard input and output must be a terminal: start the program in a terminal window");
    }
    const TerminalSize size = terminal_size();
    if (!holds_screen(size)) {
        return "the terminal has " + std::to_string(size.width) + " x " + std::to_string(size.height) +
               " characters; it needs at least 80 x 25";
    }
    const char* term = std::getenv("TERM");
    if (const std::optional<std::string> error = check_terminal_type(term)) return *error;
    return CheckedTerminal{term};
}
