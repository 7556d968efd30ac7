/*
 * Types decoded bytes into read_int or read_real on a simulated PC and compares the outcome with
 * what the C library reads from the same line. EntryHarness is the front end: the console shows
 * the screen, the harness checks it and hands out one key. At Enter it reads the line off the
 * screen and works out what must follow. That is judged in on_value when the console returns a
 * number, or in begin_entry when it goes on asking. Exceptions thrown in the harness pass through
 * the console and end the run.
 */
#include "hardening/line_entry_check.h"

#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/sim/sim_pc.h"

namespace {

constexpr std::array<std::string_view, 4> PROMPTS = {
    "",
    "? ",
    "       Analog-Ausgabe-Kanal ? (1-8) : ",
    "Spannung in Volt fuer den gewaehlten Ausgang, bitte eingeben : ",
};
constexpr std::string_view CORRECTION_TEXT = "Korrigieren Sie die Eingabe";
// Holds a character outside ASCII, so it is converted to code page 437 before it is compared with
// screen cells; the text above needs no conversion.
constexpr std::string_view OVERFLOW_TEXT = "Überlauf";
constexpr std::string_view ROW_25_MARKER = "row 25 belongs to the program, not to the scrolling region";
constexpr std::uint8_t BLANK = ' ';

// Stops the run at the first broken property.
struct PropertyBroken {
    std::string what;
};
// The keys ran out: the entry in progress is left as it is.
struct EndOfKeys {};

// The last two outcomes arise only with EntryStyle::redo_on_error, refused_next_row only without
// it.
enum class Outcome {
    value,                // the entry yields this number
    refused_next_row,     // no value; the entry goes on at column 1 of the next row
    refused_correction,   // "Korrigieren Sie die Eingabe", then the prompt again
    refused_overflow,     // "Überlauf" first, then as refused_correction
};

struct Expected {
    Outcome outcome = Outcome::value;
    double value = 0.0;
    bool underflow = false;  // a real too small for a double: 0 or the C library's denormal
    int row = 0;             // the row the line was typed on
};

struct CNumber {
    enum class Kind { none, number, overflow } kind = Kind::none;
    double value = 0.0;
    bool underflow = false;
    std::size_t end = 0;  // characters taken
};

bool only_blanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The whole number at the start of the text as the C library reads it; out of 16 bits is overflow.
CNumber c_library_int(const std::string& text) {
    // Cleared first, since the C library sets errno on an error but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    CNumber number;
    number.end = static_cast<std::size_t>(end - text.c_str());
    if (number.end == 0) return number;
    if (errno == ERANGE || value < -32768 || value > 32767) {
        number.kind = CNumber::Kind::overflow;
    } else {
        number.kind = CNumber::Kind::number;
        number.value = static_cast<double>(value);
    }
    return number;
}

// The decimal number at the start of the text as the C library reads it. strtod also takes
// hex, inf and nan forms, which an entry does not: it sees only the decimal characters.
CNumber c_library_real(const std::string& text) {
    // "0x1F" is cut to "0" and reads as 0 with end 1. Without a foreign character the search gives
    // npos, and the minimum keeps the whole text.
    const std::string decimal = text.substr(0, std::min(text.find_first_not_of(" +-.0123456789eE"), text.size()));
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(decimal.c_str(), &end);
    CNumber number;
    number.end = static_cast<std::size_t>(end - decimal.c_str());
    if (number.end == 0) return number;
    number.kind = CNumber::Kind::number;
    number.value = value;
    if (errno == ERANGE) {
        // ERANGE stands for both ends of the range: "1e400" comes back as a huge value, "1e-400"
        // as 0 or a tiny one, so the size tells them apart.
        if (std::fabs(value) > 1.0) number.kind = CNumber::Kind::overflow;
        else number.underflow = true;
    }
    return number;
}

// An entry runs from begin_entry to end_of_line, with m_in_entry true in between. m_expected is
// set at Enter and cleared once the console's answer is judged.
class EntryHarness final : public Frontend {
public:
    EntryHarness(std::vector<PcKey> keys, const ConsoleSettings& settings, bool real_entry, std::string_view prompt)
        : m_keys(std::move(keys)), m_settings(settings), m_real_entry(real_entry), m_prompt(utf8_to_cp437(prompt)) {}

    std::optional<PcKey> poll_key(std::uint64_t) override {
        // One key for each screen shown: the echo of the last key has to be presented and checked
        // before the next is given.
        if (!m_screen || !m_presented || m_next_key == m_keys.size()) return std::nullopt;
        check_screen();
        const PcKey key = m_keys[m_next_key++];
        m_presented = false;
        // Done before the key is returned, as the console's answer may change or scroll the line
        // that has to be read.
        if (!key.is_extended() && key.character == 13) end_of_line();
        return key;
    }

    std::uint64_t wait_for_key(std::uint64_t) override {
        if (m_next_key == m_keys.size()) throw EndOfKeys{};
        return 1000;
    }

    void present(const TextScreen& screen) override {
        m_screen = &screen;
        m_presented = true;
        // The first screen after a finished line counts as the start of the next entry, so the
        // console must have its answer and prompt in place by then.
        if (!m_in_entry) begin_entry();
        check_screen();
    }

    void set_row_25(const TextScreen& screen) { m_row_25 = row_cells(screen, SCREEN_ROWS); }

    // read_int or read_real handed back this value.
    void on_value(double value) {
        if (!std::isfinite(value)) fail("entry yielded a value that is not finite");
        if (!m_expected) fail("entry yielded a value with no line ended");
        const Expected expected = *m_expected;
        m_expected.reset();
        if (expected.outcome != Outcome::value) fail("entry yielded " + std::to_string(value) + " for a line that holds no number");
        // Underflow accepts 0 as well as the C library's tiny value for a number like 1e-400.
        const bool equal = value == expected.value || (expected.underflow && value == 0.0);
        if (!equal) {
            fail("entry yielded " + std::to_string(value) + " for a line that reads " + std::to_string(expected.value));
        }
        ++m_report.values;
        m_report.yielded.push_back(value);
    }

    LineEntryReport& report() { return m_report; }

private:
    [[noreturn]] void fail(std::string what) {
        what += " (after key " + std::to_string(m_next_key) + ")";
        throw PropertyBroken{std::move(what)};
    }

    static std::string row_cells(const TextScreen& screen, int row) {
        std::string cells;
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) cells += static_cast<char>(screen.cell(column, row));
        return cells;
    }

    bool row_starts_with(int row, std::string_view cp437_text, bool rest_blank) const {
        // The refusal checks look one and two rows above the prompt, which for a prompt on row 1
        // means rows 0 and -1; these count as no match.
        if (row < 1) return false;
        const std::string cells = row_cells(*m_screen, row);
        if (cells.compare(0, cp437_text.size(), cp437_text) != 0) return false;
        return !rest_blank || only_blanks(std::string_view(cells).substr(cp437_text.size()));
    }

    // Cut at the screen's edge: with 80 columns and 20 characters an entry from column 40 ends at
    // 59, one from column 70 at 80.
    int field_end_column() const { return std::min(SCREEN_COLUMNS, m_start_column + ENTRY_MAX_LENGTH - 1); }

    // The cursor stands where the console waits for the first key of a line.
    void begin_entry() {
        const TextScreen& screen = *m_screen;
        m_start_column = screen.cursor_column();
        m_start_row = screen.cursor_row();
        if (m_start_row > m_settings.scroll_bottom_row) fail("entry begins below the scrolling region");
        if (m_expected) check_refusal(*m_expected);
        m_expected.reset();
        // end_of_line reads the entry back from these cells, so remains of older text would count
        // as typed.
        for (int column = m_start_column; column <= field_end_column(); ++column) {
            if (screen.cell(column, m_start_row) != BLANK) fail("entry field is not blank when the entry begins");
        }
        m_snapshot = screen.cells();
        m_in_entry = true;
    }

    // What the screen must show when a line that held no value has been answered.
    void check_refusal(const Expected& refused) {
        const int bottom = m_settings.scroll_bottom_row;
        if (refused.outcome == Outcome::value) fail("line held a number, but the entry went on");
        if (refused.outcome == Outcome::refused_next_row) {
            // On the bottom row the region scrolls and the row number stays: with bottom 24, a
            // line on row 24 goes on at 24, one on row 10 at 11.
            const int next_row = refused.row == bottom ? bottom : refused.row + 1;
            if (m_start_column != 1 || m_start_row != next_row) fail("refused line: entry does not go on at column 1 of the next row");
        } else {
            const int prompt_end = static_cast<int>(m_prompt.size()) + 1;
            if (m_start_column != prompt_end || !row_starts_with(m_start_row, m_prompt, false)) {
                fail("refused line: the prompt is not written again on a new row");
            }
            if (!row_starts_with(m_start_row - 1, CORRECTION_TEXT, true)) fail("refused line: no row \"Korrigieren Sie die Eingabe\"");
            if (refused.outcome == Outcome::refused_overflow && !row_starts_with(m_start_row - 2, utf8_to_cp437(OVERFLOW_TEXT), true)) {
                fail("whole number out of range: no row \"Überlauf\"");
            }
        }
        ++m_report.refused;
    }

    void check_screen() {
        const TextScreen& screen = *m_screen;
        const int column = screen.cursor_column();
        const int row = screen.cursor_row();
        if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) fail("cursor off the screen");
        const std::uint8_t* cells = screen.cells().data();
        if (!m_row_25.empty() && std::memcmp(cells + cell_index(1, SCREEN_ROWS), m_row_25.data(), SCREEN_COLUMNS) != 0) {
            fail("row 25, outside the scrolling region, changed");
        }
        if (!m_in_entry) return;
        if (row != m_start_row) fail("echo left the entry's row");
        // The cursor may stand one column behind the last character: 20 characters from column 10
        // fill 10 to 29 and leave it at 30. At the screen's edge it stays in the last column.
        if (column < m_start_column || column > std::min(SCREEN_COLUMNS, m_start_column + ENTRY_MAX_LENGTH)) {
            fail("cursor left the entry's field");
        }
        // Everything before the field and everything after it is as it was when the entry began.
        const std::size_t field_begin = cell_index(m_start_column, m_start_row);
        const std::size_t field_end = cell_index(field_end_column(), m_start_row) + 1;
        if (std::memcmp(cells, m_snapshot.data(), field_begin) != 0 ||
            std::memcmp(cells + field_end, m_snapshot.data() + field_end, m_snapshot.size() - field_end) != 0) {
            fail("a cell outside the entry's field changed during the entry");
        }
    }

    static std::size_t cell_index(int column, int row) {
        return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
    }

    // Enter is handed out: what the line shown must yield.
    void end_of_line() {
        // Blank cells look alike whether typed or not, so blanks at the end are dropped; those in
        // front stay, and the C library skips them.
        std::string text;
        for (int column = m_start_column; column <= field_end_column(); ++column) {
            text += static_cast<char>(m_screen->cell(column, m_start_row));
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        m_expected = expected_outcome(text);
        m_expected->row = m_start_row;
        // From here the console may write elsewhere, so the rules on cells outside the field rest
        // until the next entry.
        m_in_entry = false;
        ++m_report.entries;
    }

    // With redo_on_error the whole line has to be a number, so "12x" is refused. With the other
    // style the number in front is enough and "12x" yields 12, while an empty line or a number out
    // of range goes on at the next row.
    Expected expected_outcome(const std::string& text) const {
        const CNumber number = m_real_entry ? c_library_real(text) : c_library_int(text);
        Expected expected;
        if (m_settings.entry_style == EntryStyle::redo_on_error) {
            if (only_blanks(text)) return expected;  // Enter alone yields 0
            // Tested before the range, so "99999x" is refused for its rest and not as an overflow.
            if (number.kind == CNumber::Kind::none || !only_blanks(std::string_view(text).substr(number.end))) {
                expected.outcome = Outcome::refused_correction;
                return expected;
            }
            if (number.kind == CNumber::Kind::overflow) {
                expected.outcome = Outcome::refused_overflow;
                return expected;
            }
        } else if (number.kind != CNumber::Kind::number) {
            expected.outcome = Outcome::refused_next_row;
            return expected;
        }
        expected.value = number.value;
        expected.underflow = number.underflow;
        return expected;
    }

    std::vector<PcKey> m_keys;
    std::size_t m_next_key = 0;
    ConsoleSettings m_settings;
    bool m_real_entry = false;
    std::string m_prompt;  // code page 437
    const TextScreen* m_screen = nullptr;
    bool m_presented = false;
    bool m_in_entry = false;
    int m_start_column = 1;
    int m_start_row = 1;
    std::array<std::uint8_t, SCREEN_COLUMNS * SCREEN_ROWS> m_snapshot{};
    std::string m_row_25;  // empty when row 25 scrolls with the rest
    std::optional<Expected> m_expected;
    LineEntryReport m_report;
};

// A zero byte takes the next byte as the extended code: 00 3B 41 gives one extended key and "A". A
// zero at the very end has no partner and is dropped.
std::vector<PcKey> decode_keys(std::span<const std::uint8_t> bytes) {
    std::vector<PcKey> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            keys.push_back(PcKey{bytes[i], 0});
        } else if (i + 1 < bytes.size()) {
            keys.push_back(PcKey{0, bytes[++i]});
        }
    }
    return keys;
}

}  // namespace

LineEntryReport check_line_entry(std::span<const std::uint8_t> input, const ConsoleSettings& settings) {
    // Three bytes set up the case and the rest are keys; a shorter input gives an empty report,
    // which counts as passed.
    if (input.size() < 3) return {};
    // Bit 0 picks the reader, bits 1 and 2 the prompt: 5 means read_real with PROMPTS[2].
    const bool real_entry = (input[0] & 1) != 0;
    const std::string_view prompt = PROMPTS[(input[0] >> 1) & 3];
    const int start_column = 1 + input[1] % SCREEN_COLUMNS;
    const int start_row = 1 + input[2] % settings.scroll_bottom_row;

    SimPc pc(Pace::unpaced);
    Console console(pc, settings);
    EntryHarness harness(decode_keys(input.subspan(3)), settings, real_entry, prompt);
    pc.attach_frontend(harness);
    // Only a region that ends above row 25 leaves that row alone. The marker is written before the
    // cursor is placed for the entry, since writing it moves the cursor.
    if (settings.scroll_bottom_row < SCREEN_ROWS) {
        console.goto_xy(1, SCREEN_ROWS);
        console.write_text(ROW_25_MARKER);
        harness.set_row_25(pc.screen());
    }
    console.goto_xy(start_column, start_row);
    try {
        // Left by exception alone: running out of keys is the normal end, and a broken property
        // puts its text into the report.
        for (;;) {
            if (real_entry) {
                harness.on_value(console.read_real(prompt));
            } else {
                harness.on_value(console.read_int(prompt));
            }
        }
    } catch (const EndOfKeys&) {
    } catch (const PropertyBroken& broken) {
        harness.report().failure = broken.what;
    }
    return harness.report();
}
