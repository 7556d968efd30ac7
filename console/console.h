#pragma once
// The text console every screen uses: cursor addressing, text with wrap at
// column 80, line ends that scroll the program's scrolling region, formatted
// numbers, line entry with echo and Backspace, and single keys without echo.
// Texts are given as UTF-8 and shown in code page 437.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc_key.h"

class Pc;

// How a typed line that is no number is answered.
enum class EntryStyle {
    // Enter alone yields 0; a non-number gives "Korrigieren Sie die Eingabe"
    // and the prompt again; a whole number out of 16 bits first gives "Überlauf".
    redo_on_error,
    // Enter alone, a non-number or an out-of-range number take no value: the
    // entry goes on in the next row.
    skip_until_number,
};

// What was wrong with a typed line, for the redo_on_error answer.
enum class EntryError {
    not_a_number,
    overflow,  // a number, but out of the range the entry takes
};

struct ConsoleSettings {
    int scroll_bottom_row = 25;  // the scrolling region is rows 1..scroll_bottom_row
    EntryStyle entry_style = EntryStyle::skip_until_number;
};

// Longest line an entry takes; further characters are refused, not echoed.
inline constexpr int ENTRY_MAX_LENGTH = 20;

class Console {
public:
    Console(Pc& pc, ConsoleSettings settings);

    void clear_screen();
    void goto_xy(int column, int row);
    void clear_to_eol();
    void write_text(std::string_view utf8);
    void write_char(std::uint8_t cp437);
    void write_int(long value, int width);
    void write_real(double value, int width, int decimals);
    void write_newline();
    // count line ends in a row, as the screens write their blank lines.
    void write_newlines(int count);
    std::int16_t read_int(std::string_view prompt);
    double read_real(std::string_view prompt);

    // True while a key (or the second half of an extended key) waits.
    bool key_pressed();
    // Waits for a key; an extended key yields 0, then its scan code on the next call.
    std::uint8_t read_key();
    // Both halves of one key: read_key, and for an extended key the scan code as well.
    PcKey read_whole_key();
    // Tests for a key and takes it whole in the same step (the one-step key test).
    std::optional<PcKey> take_key_if_pressed();

    // The redo_on_error answer to a bad entry, without the prompt that follows
    // it: "Überlauf" for an overflow, then "Korrigieren Sie die Eingabe", each
    // ended by a line end. Also for an entry the caller refuses itself.
    void write_entry_error(EntryError error);

    int cursor_column() const;
    int cursor_row() const;

private:
    // Reads one line with echo and Backspace until Enter; the cursor ends at column 1 of the next row.
    std::string_view read_line();
    // The rows that answer a bad entry in redo_on_error style, then the prompt again.
    void answer_entry_error(EntryError error, std::string_view prompt);
    void write_padded(std::string_view text, int width);
    // Writes the ASCII characters at the start of text; returns how many.
    std::size_t write_ascii_run(std::string_view text);

    Pc& m_pc;
    ConsoleSettings m_settings;
    std::optional<std::uint8_t> m_pending_scan_code;
    std::array<char, ENTRY_MAX_LENGTH> m_entry{};
};
