#pragma once
// What a terminal must offer before the program takes it over, checked without
// touching it (no mode changed, nothing written): standard input and output on a
// terminal, room for the 80 x 25 screen, and a TERM whose terminfo entry can place
// the cursor and clear the screen. The size the terminal itself reports is the one
// size the front end goes by: at the start, while it runs and when it ends.
#include <optional>
#include <string>
#include <variant>

struct TerminalSize {
    int width = 0;   // columns
    int height = 0;  // rows
};

// The terminal's size as it reports it (TIOCGWINSZ on standard output). A dimension it
// does not know (reported as 0, or no answer at all) counts as the screen's own: 80
// columns, 25 rows, so an unknown size is taken as large enough.
TerminalSize terminal_size();
// The size holds the whole 80 x 25 screen.
bool holds_screen(const TerminalSize& size);

// A terminal that passed the checks: curses may start on it.
struct CheckedTerminal {
    std::string term;  // TERM, with a terminfo entry the program can draw with
};

// All the checks, in order; on failure one line saying what is wrong and what would do.
std::variant<CheckedTerminal, std::string> check_terminal();
// The TERM part of the checks (term may be nullptr: TERM not set): nullopt if the
// terminfo entry will do, else why not.
std::optional<std::string> check_terminal_type(const char* term);
