/*
 * Turns text, numbers and typed lines into operations on the PC's text screen and keyboard. Text
 * goes out as runs of ASCII cells or one character at a time, and wraps and line ends both pass
 * through write_newline, the one place that scrolls. Number entry loops over read_line until a
 * line yields a value, with the entry style deciding what a bad line does. Single-key reads share
 * one pending scan code, the second half of an extended key whose leading 0 was already handed
 * out.
 */
#include "console/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "console/line_number.h"
#include "platform/pc.h"

namespace {

constexpr std::uint8_t BLANK = ' ';
constexpr std::string_view CORRECTION_TEXT = "Korrigieren Sie die Eingabe";
constexpr std::string_view OVERFLOW_TEXT = "Überlauf";

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110 four.
    // A stray continuation byte counts as one, so write_text moves on whatever the input.
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Called just for scans that gave no number; whatever is not an overflow counts as not a number.
EntryError entry_error(NumberScan scan) {
    return scan == NumberScan::overflow ? EntryError::overflow : EntryError::not_a_number;
}

// Tab, Esc and the other codes below 0x20 are refused, and so is 0x7F; codes from 0x80 up pass, so
// a typed umlaut is echoed and left for the number scan to reject.
bool is_echoed(PcKey key) { return !key.is_extended() && key.character >= 0x20 && key.character != 0x7F; }

// The value rounded to the given number of decimals, halves away from zero. The
// value is taken as its shortest nearby decimal: a product such as 3 x 0.0025,
// stored a hair below 0.0075, still rounds as the half it stands for.
double round_to_decimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // From 2^52 on a double has no fractional part, so there is nothing to round; infinities and
    // NaN leave here too.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p52) return value;
    const double floor_part = std::floor(scaled);
    const double fraction = scaled - floor_part;
    const double tolerance = 8 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(scaled));
    double rounded = 0.0;
    // The tolerance grows with the value, as the spacing of doubles does. 10.2375 at three
    // decimals scales to 10237.5 and becomes 10238. For -5117.5 the floor is -5118, already the
    // neighbour farther from zero, so it is taken without adding 1.
    if (std::fabs(fraction - 0.5) <= tolerance) {
        rounded = scaled < 0 ? floor_part : floor_part + 1.0;
    } else {
        rounded = std::round(scaled);
    }
    // No "-0.000": a value that rounds to zero is shown unsigned.
    if (rounded == 0.0) return 0.0;
    return rounded / scale;
}

}  // namespace

Console::Console(Pc& pc, ConsoleSettings settings) : m_pc(pc), m_settings(settings) {}

// Clears the scrolling region alone: with scroll_bottom_row 24, row 25 keeps its text.
void Console::clear_screen() {
    TextScreen& screen = m_pc.screen();
    screen.clear_rows(1, m_settings.scroll_bottom_row);
    screen.set_cursor(1, 1);
}

void Console::goto_xy(int column, int row) { m_pc.screen().set_cursor(column, row); }

void Console::clear_to_eol() {
    TextScreen& screen = m_pc.screen();
    // Writes cells directly instead of using write_char, which would move the cursor and, at
    // column 80, wrap and perhaps scroll.
    for (int column = screen.cursor_column(); column <= SCREEN_COLUMNS; ++column) {
        screen.set_cell(column, screen.cursor_row(), BLANK);
    }
}

void Console::write_text(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            i += write_ascii_run(utf8.substr(i));
            continue;
        }
        // A sequence cut off at the end of the text is limited to the bytes that are left.
        const std::size_t length = std::min(utf8_length(lead), utf8.size() - i);
        // One character's bytes fit the string's own buffer: no allocation.
        for (const char code : utf8_to_cp437(utf8.substr(i, length))) write_char(static_cast<std::uint8_t>(code));
        i += length;
    }
}

std::size_t Console::write_ascii_run(std::string_view text) {
    // ASCII is the same in code page 437: the part of the run that stays on
    // the row goes to the screen in one piece; a character reaching column 80
    // goes by write_char, which wraps.
    std::size_t length = 0;
    while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80) ++length;
    TextScreen& screen = m_pc.screen();
    const int column = screen.cursor_column();
    // Column 80 is left out of the block. From column 75, "abcdefghij" puts five characters in
    // columns 75 to 79, then "f" goes by write_char and wraps; the return value 6 makes write_text
    // go on at "g". At column 80 the block is empty, yet one character is still written, so the
    // caller's loop advances.
    const std::size_t before_last_column = static_cast<std::size_t>(SCREEN_COLUMNS - column);
    const std::size_t in_row = std::min(length, before_last_column);
    screen.set_cells(column, screen.cursor_row(), text.substr(0, in_row));
    screen.set_cursor(column + static_cast<int>(in_row), screen.cursor_row());
    if (in_row < length) {
        write_char(static_cast<std::uint8_t>(text[in_row]));
        return in_row + 1;
    }
    return in_row;
}

// Codes are placed in the cell as they are: a line feed or carriage return has no effect as a
// control here, so callers end lines with write_newline.
void Console::write_char(std::uint8_t cp437) {
    TextScreen& screen = m_pc.screen();
    screen.set_cell(screen.cursor_column(), screen.cursor_row(), cp437);
    if (screen.cursor_column() < SCREEN_COLUMNS) {
        screen.set_cursor(screen.cursor_column() + 1, screen.cursor_row());
    } else {
        write_newline();
    }
}

void Console::write_int(long value, int width) {
    // A 64-bit value needs at most 20 characters with its sign, so the conversion cannot run out
    // of room.
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    write_padded(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())), width);
}

void Console::write_real(double value, int width, int decimals) {
    decimals = std::clamp(decimals, 0, 30);
    // The largest double has 309 digits before the point; with a sign, the point and 30 decimals
    // that makes 341 characters, which fit.
    std::array<char, 400> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), round_to_decimals(value, decimals),
                                      std::chars_format::fixed, decimals);
    const std::size_t length = result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - digits.data()) : 0;
    write_padded(std::string_view(digits.data(), length), width);
}

void Console::write_padded(std::string_view text, int width) {
    // The width is a minimum: longer text is written whole. Padding is limited to one screenful,
    // so a huge width cannot keep the loop running.
    for (int pad = std::min(width, SCREEN_COLUMNS * SCREEN_ROWS) - static_cast<int>(text.size()); pad > 0; --pad) {
        write_char(BLANK);
    }
    for (const char c : text) write_char(static_cast<std::uint8_t>(c));
}

void Console::write_newline() {
    TextScreen& screen = m_pc.screen();
    const int row = screen.cursor_row();
    // Tests for equality, so rows below the region do not scroll it. With the region ending at 24,
    // a line end on row 24 scrolls rows 1 to 24, and one on row 25 moves the cursor to column 1 of
    // the same row.
    if (row == m_settings.scroll_bottom_row) {
        screen.scroll_up(1, m_settings.scroll_bottom_row);
        screen.set_cursor(1, row);
    } else {
        // Below the scrolling region (row 25 in iotest1) the cursor stays on its row.
        screen.set_cursor(1, std::min(row + 1, SCREEN_ROWS));
    }
}

void Console::write_newlines(int count) {
    for (int i = 0; i < count; ++i) write_newline();
}

std::int16_t Console::read_int(std::string_view prompt) {
    write_text(prompt);
    for (;;) {
        // The view points into m_entry, which the next read_line overwrites, so the number has to
        // be scanned before the loop goes round.
        const std::string_view line = read_line();
        if (m_settings.entry_style == EntryStyle::redo_on_error) {
            if (is_blank_line(line)) return 0;
            const ScannedNumber<std::int16_t> number = whole_line_int(line);
            if (number.scan == NumberScan::number) return number.value;
            answer_entry_error(entry_error(number.scan), prompt);
        } else {
            // The start of the line is enough in this style: "12abc" gives 12. A line without a
            // usable number gets no message and no new prompt; the next read_line starts on the
            // row below.
            const ScannedNumber<std::int16_t> number = leading_int(line);
            if (number.scan == NumberScan::number) return number.value;
        }
    }
}

double Console::read_real(std::string_view prompt) {
    write_text(prompt);
    for (;;) {
        const std::string_view line = read_line();
        if (m_settings.entry_style == EntryStyle::redo_on_error) {
            if (is_blank_line(line)) return 0.0;
            const ScannedNumber<double> number = whole_line_real(line);
            if (number.scan == NumberScan::number) return number.value;
            answer_entry_error(entry_error(number.scan), prompt);
        } else {
            const ScannedNumber<double> number = leading_real(line);
            if (number.scan == NumberScan::number) return number.value;
        }
    }
}

void Console::write_entry_error(EntryError error) {
    if (error == EntryError::overflow) {
        write_text(OVERFLOW_TEXT);
        write_newline();
    }
    write_text(CORRECTION_TEXT);
    write_newline();
}

void Console::answer_entry_error(EntryError error, std::string_view prompt) {
    write_entry_error(error);
    write_text(prompt);
}

std::string_view Console::read_line() {
    // The half of an extended key left by read_key belongs to a key an entry ignores.
    m_pending_scan_code.reset();
    TextScreen& screen = m_pc.screen();
    // The entry is anchored where the prompt ended. Cell positions are counted from here, so
    // Backspace cannot reach into the prompt.
    const int start_column = screen.cursor_column();
    const int row = screen.cursor_row();
    int length = 0;
    for (;;) {
        const PcKey key = m_pc.bios_read_key();
        if (key.is_extended()) continue;
        if (key.character == pc_keys::ENTER) break;
        if (key.character == pc_keys::BACKSPACE) {
            if (length > 0) {
                --length;
                screen.set_cell(start_column + length, row, BLANK);
                screen.set_cursor(start_column + length, row);
            }
            continue;
        }
        // The entry stays on its row: at column 80 or at its longest, further characters are refused.
        if (!is_echoed(key) || length == ENTRY_MAX_LENGTH || start_column + length > SCREEN_COLUMNS) continue;
        m_entry[static_cast<std::size_t>(length)] = static_cast<char>(key.character);
        screen.set_cell(start_column + length, row, key.character);
        ++length;
        // After column 80 is filled the cursor stays on it instead of wrapping. Backspace then
        // blanks column 80 first, since its column comes from the length and not from the cursor.
        screen.set_cursor(std::min(start_column + length, SCREEN_COLUMNS), row);
    }
    write_newline();
    return std::string_view(m_entry.data(), static_cast<std::size_t>(length));
}

// A pending scan code counts as a key, so a caller that polls before reading still gets the second
// half.
bool Console::key_pressed() { return m_pending_scan_code.has_value() || m_pc.bios_key_available(); }

std::uint8_t Console::read_key() {
    if (m_pending_scan_code) {
        const std::uint8_t scan_code = *m_pending_scan_code;
        m_pending_scan_code.reset();
        return scan_code;
    }
    const PcKey key = m_pc.bios_read_key();
    if (key.is_extended()) {
        // Kept for the next call. The caller tells an extended key by the 0 and has to read again
        // for the scan code.
        m_pending_scan_code = key.scan_code;
        return 0;
    }
    return key.character;
}

PcKey Console::read_whole_key() {
    if (m_pending_scan_code) {
        // The leading 0 went out already; what is left of the key is its scan code.
        const PcKey key = pc_keys::extended(*m_pending_scan_code);
        m_pending_scan_code.reset();
        return key;
    }
    return m_pc.bios_read_key();
}

std::optional<PcKey> Console::take_key_if_pressed() {
    // The test comes first because read_whole_key would wait for a key; after a positive test it
    // returns at once.
    if (!key_pressed()) return std::nullopt;
    return read_whole_key();
}

int Console::cursor_column() const { return m_pc.screen().cursor_column(); }
int Console::cursor_row() const { return m_pc.screen().cursor_row(); }
