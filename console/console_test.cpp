/*
 * Drives the console on an unpaced simulated PC with scripted keys and reads the results back from
 * the simulated screen. The tests cover screen output, single keys and line entry, mostly under
 * one of two settings that differ in scrolling region and in the answer to a bad entry. Keys have
 * to be queued before a call that waits for them, since nothing else supplies input. Expected rows
 * are compared without trailing blanks.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "testing/headless_frontend.h"

namespace {

// The two settings under test: a region of rows 1 to 24 with an error message and a new prompt,
// and a region of all 25 rows with silent retry.
constexpr ConsoleSettings IOTEST1{.scroll_bottom_row = 24,
                                  .entry_style = EntryStyle::redo_on_error};
constexpr ConsoleSettings IOTEST3{.scroll_bottom_row = 25,
                                  .entry_style = EntryStyle::skip_until_number};

// One PC, keyboard and console for a test. pc is declared before console, and has to stay so,
// because members are built in declaration order and the console takes a reference to it.
struct Screen {
    explicit Screen(ConsoleSettings settings) : console(pc, settings) { pc.attach_frontend(keys); }

    // The row without trailing blanks, as UTF-8.
    std::string row(int row) const {
        std::string text = pc.screen().row_text(row);
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // text is erased and the row reads as empty.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Gives each row its own text, so a later check can tell how far rows have moved: "row 2" on
    // row 1 means one scroll. The texts are far shorter than 80 columns, so filling row 25 scrolls
    // nothing.
    void fill_rows_with_their_numbers() {
        for (int r = 1; r <= 25; ++r) {
            console.goto_xy(1, r);
            console.write_text("row " + std::to_string(r));
        }
    }

    SimPc pc{Pace::unpaced};
    HeadlessFrontend keys;
    Console console;
};

// ---- Screen model ----

TEST(ConsoleScreen, TextWrapsAtColumn80ToTheNextRow) {
    Screen s(IOTEST3);
    s.console.goto_xy(75, 3);
    // Columns 75 to 80 take "abcdef"; the other four characters start the next row, which leaves
    // the cursor at column 5.
    s.console.write_text("abcdefghij");
    EXPECT_EQ(s.row(3), std::string(74, ' ') + "abcdef");
    EXPECT_EQ(s.row(4), "ghij");
    EXPECT_EQ(s.console.cursor_column(), 5);
    EXPECT_EQ(s.console.cursor_row(), 4);

    // A text that ends exactly at column 80 leaves the cursor at column 1 of the next row.
    s.console.goto_xy(79, 6);
    s.console.write_text("xy");
    EXPECT_EQ(s.console.cursor_column(), 1);
    EXPECT_EQ(s.console.cursor_row(), 7);
}

TEST(ConsoleScreen, UmlautsAndFrameCharactersGoToTheScreenInCodePage437) {
    Screen s(IOTEST3);
    s.console.write_text("Überlauf für ");
    s.console.write_char(201);
    s.console.write_char(219);
    // The text has 13 characters in 15 bytes. Counted in cells, the capital umlaut is in column 1
    // and the small one in column 11; two more characters fill columns 14 and 15, so the cursor
    // ends at 16.
    EXPECT_EQ(s.pc.screen().cell(1, 1), 0x9A);
    EXPECT_EQ(s.pc.screen().cell(11, 1), 0x81);
    EXPECT_EQ(s.row(1), "Überlauf für ╔█");
    EXPECT_EQ(s.console.cursor_column(), 16);
}

// Per program: where the region ends, and whether row 25 stays as it was.
struct RegionCase {
    const char* name;
    ConsoleSettings settings;
    int bottom_row;
};
const RegionCase REGION_CASES[] = {{"iotest1", IOTEST1, 24}, {"iotest3", IOTEST3, 25}};

TEST(ConsoleScreen, LineEndOnTheRegionsLastRowScrollsOnlyTheRegion) {
    for (const RegionCase& c : REGION_CASES) {
        SCOPED_TRACE(c.name);
        Screen s(c.settings);
        s.fill_rows_with_their_numbers();
        // Starting in column 5 shows that the line end returns the cursor to column 1 as well as
        // scrolling.
        s.console.goto_xy(5, c.bottom_row);
        s.console.write_newline();
        EXPECT_EQ(s.row(1), "row 2");
        EXPECT_EQ(s.row(c.bottom_row - 1), "row " + std::to_string(c.bottom_row));
        EXPECT_EQ(s.row(c.bottom_row), "");
        EXPECT_EQ(s.console.cursor_column(), 1);
        EXPECT_EQ(s.console.cursor_row(), c.bottom_row);
        // Row 25 is outside the region just for iotest1; for iotest3 it is the region's last row,
        // checked above as blank.
        if (c.bottom_row == 24) {
            EXPECT_EQ(s.row(25), "row 25");
        }
    }
}

TEST(ConsoleScreen, WrapOnTheRegionsLastRowScrollsLikeALineEnd) {
    for (const RegionCase& c : REGION_CASES) {
        SCOPED_TRACE(c.name);
        Screen s(c.settings);
        s.fill_rows_with_their_numbers();
        // "a" and "b" fill columns 79 and 80. The wrap scrolls them up one row together with the
        // old row text, and "c" lands in column 1 of the blank bottom row. The 72 blanks are
        // columns 7 to 78, after a text of six characters.
        s.console.goto_xy(79, c.bottom_row);
        s.console.write_text("abc");
        EXPECT_EQ(s.row(1), "row 2");
        EXPECT_EQ(s.row(c.bottom_row - 1), "row " + std::to_string(c.bottom_row) + std::string(72, ' ') + "ab");
        EXPECT_EQ(s.row(c.bottom_row), "c");
        if (c.bottom_row == 24) {
            EXPECT_EQ(s.row(25), "row 25");
        }
    }
}

TEST(ConsoleScreen, ClearScreenBlanksTheRegionAndHomesTheCursor) {
    for (const RegionCase& c : REGION_CASES) {
        SCOPED_TRACE(c.name);
        Screen s(c.settings);
        s.fill_rows_with_their_numbers();
        s.console.clear_screen();
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(s.row(r), "") << r;
        // With the region ending at row 24, the clear must leave row 25 alone.
        EXPECT_EQ(s.row(25), c.bottom_row == 24 ? "row 25" : "");
        EXPECT_EQ(s.console.cursor_column(), 1);
        EXPECT_EQ(s.console.cursor_row(), 1);
    }
}

TEST(ConsoleScreen, Iotest1Row25IsNeverScrolled) {
    // Below the region a line end or a wrap keeps the cursor on row 25 and scrolls nothing.
    Screen s(IOTEST1);
    s.fill_rows_with_their_numbers();
    s.console.goto_xy(79, 25);
    s.console.write_text("xyz");
    EXPECT_EQ(s.row(24), "row 24");
    // "x" and "y" fill columns 79 and 80; the wrap returns to column 1 of the same row, where "z"
    // replaces the "r" of "row 25".
    EXPECT_EQ(s.row(25), "zow 25" + std::string(72, ' ') + "xy");
    EXPECT_EQ(s.console.cursor_row(), 25);
    s.console.write_newline();
    EXPECT_EQ(s.row(1), "row 1");
    EXPECT_EQ(s.console.cursor_row(), 25);
}

TEST(ConsoleScreen, ClearToEndOfLineKeepsTheCursor) {
    Screen s(IOTEST3);
    // The 80 characters fill row 1 and wrap the cursor to row 2, so it has to be put back on row 1
    // before clearing.
    s.console.write_text(std::string(80, '#'));
    s.console.goto_xy(11, 1);
    s.console.clear_to_eol();
    EXPECT_EQ(s.row(1), std::string(10, '#'));
    EXPECT_EQ(s.console.cursor_column(), 11);
    EXPECT_EQ(s.console.cursor_row(), 1);
}

TEST(ConsoleScreen, NumbersAreRightAlignedAndRounded) {
    struct RealCase {
        double value;
        int width;
        int decimals;
        const char* shown;
    };
    const RealCase reals[] = {
        {0.5, 6, 3, " 0.500"},   {-5.12, 6, 3, "-5.120"},   {10.0, 6, 3, "10.000"},
        {10.2375, 6, 3, "10.238"},  // halves away from zero
        {-5.1175, 6, 3, "-5.118"},  {3 * 0.0025, 6, 3, " 0.008"},  // 0.0075 stored a hair low
        {-2048 * 0.0025 + 5.1195, 6, 3, " 0.000"},  // tiny negative: no "-0.000"
        {1.23456, 4, 2, "1.23"},  {123.456, 3, 1, "123.5"},  // wider than asked: not cut
        {2.0, 1, 0, "2"},
    };
    for (const RealCase& c : reals) {
        // A fresh screen for each case, so the number starts in column 1 and its leading blanks
        // show in the row text.
        Screen s(IOTEST3);
        s.console.write_real(c.value, c.width, c.decimals);
        EXPECT_EQ(s.row(1), c.shown) << c.value;
    }
    struct IntCase {
        long value;
        int width;
        const char* shown;
    };
    // -32768 needs six characters, so a width of 3 adds no blanks and cuts nothing; width 0 still
    // prints the digit.
    const IntCase ints[] = {{5, 3, "  5"}, {-32768, 3, "-32768"}, {4095, 6, "  4095"}, {0, 0, "0"}};
    for (const IntCase& c : ints) {
        Screen s(IOTEST3);
        s.console.write_int(c.value, c.width);
        EXPECT_EQ(s.row(1), c.shown) << c.value;
    }
}

// ---- Keys ----

TEST(ConsoleKeys, ExtendedKeyComesAsZeroThenItsScanCode) {
    Screen s(IOTEST3);
    s.keys.press(pc_keys::f(3));
    s.keys.press(pc_keys::ch('x'));
    EXPECT_EQ(s.console.read_key(), 0);
    EXPECT_TRUE(s.console.key_pressed());  // the second half waits
    EXPECT_EQ(s.console.read_key(), 0x3D);
    EXPECT_EQ(s.console.read_key(), 'x');
    EXPECT_EQ(s.keys.keys_left(), 0u);
}

TEST(ConsoleKeys, WholeKeyAndOneStepTest) {
    Screen s(IOTEST1);
    // With no key queued, the one-step test returns empty instead of waiting.
    EXPECT_FALSE(s.console.take_key_if_pressed());
    s.keys.press(pc_keys::alt('b'));
    s.keys.press(pc_keys::ch('5'));
    s.keys.press(pc_keys::UP);
    // The keyboard is asked again and again, as the menu of iotest1 does.
    std::optional<PcKey> first;
    // The count bounds the polling: a key that does not arrive fails the assertion below instead
    // of hanging the test.
    for (int test = 0; test < 1000 && !first; ++test) first = s.console.take_key_if_pressed();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, pc_keys::extended(0x30));
    EXPECT_EQ(s.console.read_whole_key(), pc_keys::ch('5'));
    // A whole key after read_key took its leading 0 is what is left of it: the scan code.
    EXPECT_EQ(s.console.read_key(), 0);
    // read_whole_key rebuilds the key from the pending scan code, and the result must equal the
    // key that was pressed.
    EXPECT_EQ(s.console.read_whole_key(), pc_keys::UP);
    EXPECT_EQ(s.keys.keys_left(), 0u);
}

TEST(ConsoleKeys, KeyPressedNeitherWaitsNorTakes) {
    Screen s(IOTEST3);
    s.keys.press(pc_keys::ch('a'), 5'000'000);  // 5 ms of simulated time away
    EXPECT_FALSE(s.console.key_pressed());
    // The poll must leave the key in the queue, and must not move simulated time on to the moment
    // the key arrives.
    EXPECT_EQ(s.keys.keys_left(), 1u);
    EXPECT_EQ(s.console.read_key(), 'a');  // waits for it
    EXPECT_GE(s.pc.now_ns(), 5'000'000u);
}

// ---- Line entry ----

TEST(ConsoleEntry, EchoBackspaceAndEnter) {
    Screen s(IOTEST3);
    s.console.goto_xy(1, 5);
    // Two Backspaces erase "x" and "2", then "3" follows the "1" that is left, giving 13.
    s.keys.type("12x\b\b3\n");
    EXPECT_EQ(s.console.read_int("Kanal: "), 13);
    EXPECT_EQ(s.row(5), "Kanal: 13");
    EXPECT_EQ(s.console.cursor_column(), 1);
    EXPECT_EQ(s.console.cursor_row(), 6);
}

TEST(ConsoleEntry, BackspaceOnAnEmptyEntryKeepsThePrompt) {
    Screen s(IOTEST3);
    // The Backspaces arrive while the entry is empty; had they moved left, they would have erased
    // the end of the prompt.
    s.keys.type("\b\b7\n");
    EXPECT_EQ(s.console.read_int("K: "), 7);
    EXPECT_EQ(s.row(1), "K: 7");
}

struct EntryCase {
    const char* typed;   // keys typed, '\n' is Enter
    int value;           // what read_int yields
    int rows_used;       // rows from the prompt's row to the cursor's row after the entry
};

// Each Enter moves down one row, so rows_used equals the number of lines typed. The cases start on
// row 10, where even three lines stay clear of the bottom and no scrolling disturbs the count.
TEST(ConsoleEntry, SkipUntilNumberReadInt) {
    const EntryCase cases[] = {
        {"42\n", 42, 1},
        {"  -17\n", -17, 1},
        {"+8\n", 8, 1},
        {"12abc\n", 12, 1},                 // the number at the start of the line
        {"\n5\n", 5, 2},                     // Enter alone takes no value
        {"abc\n-\n9\n", 9, 3},               // not numbers
        {"32768\n-32769\n32767\n", 32767, 3},  // out of 16 bits
        {"-32768\n", -32768, 1},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.typed);
        Screen s(IOTEST3);
        s.console.goto_xy(1, 10);
        s.keys.type(c.typed);
        EXPECT_EQ(s.console.read_int("Kanal ? "), c.value);
        EXPECT_EQ(s.console.cursor_row(), 10 + c.rows_used);
        EXPECT_EQ(s.row(10).substr(0, 7), "Kanal ?");
        // The rows after the first must not show the prompt again: this entry style writes it
        // once.
        for (int r = 11; r < 10 + c.rows_used; ++r) EXPECT_EQ(s.row(r).find("Kanal"), std::string::npos);
    }
}

TEST(ConsoleEntry, SkipUntilNumberReadReal) {
    struct RealCase {
        const char* typed;
        double value;
    };
    // The scan takes the longest number at the start of a line: "1e" gives 1 because the exponent
    // has no digits, and "1,5" stops at the comma. A lone point, inf, nan and the overflowing
    // 1e999 give no value, so the entry waits for the next line.
    const RealCase cases[] = {
        {"2.5\n", 2.5},  {"-5.12\n", -5.12}, {".5\n", 0.5},     {"7.\n", 7.0},     {"1e2\n", 100.0},
        {"3V\n", 3.0},   {"1e\n", 1.0},      {"\n.\nx\n4\n", 4.0}, {"inf\nnan\n1e999\n6\n", 6.0},
        {"1,5\n", 1.0},  // the decimal point is a point, whatever the locale
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.typed);
        Screen s(IOTEST3);
        s.keys.type(c.typed);
        EXPECT_DOUBLE_EQ(s.console.read_real("U = "), c.value);
        // No keys left means the rejected lines were read up to the accepted one and nothing was
        // skipped over.
        EXPECT_EQ(s.keys.keys_left(), 0u);
    }
}

TEST(ConsoleEntry, SkipUntilNumberGoesOnInTheNextRowAndScrollsAtTheBottom) {
    Screen s(IOTEST3);
    s.fill_rows_with_their_numbers();
    s.console.goto_xy(1, 25);
    // Empties the row before the prompt is written, so that nothing of "row 25" remains behind the
    // short entry.
    s.console.clear_to_eol();
    s.keys.type("x\n3\n");
    EXPECT_EQ(s.console.read_int("? "), 3);
    // The prompt row and the bad entry scrolled up; the second entry stood on row 25,
    // and its Enter scrolled once more.
    EXPECT_EQ(s.row(23), "? x");
    EXPECT_EQ(s.row(24), "3");
    EXPECT_EQ(s.row(25), "");
    // Two Enters on the bottom row make two scrolls, which bring "row 3" to the top.
    EXPECT_EQ(s.row(1), "row 3");
}

// In this style the whole line must be a number, so "12abc" and "2.5" are refused, although blanks
// around the number are allowed. An overflow puts one more row in front of the correction text.
// "Nr:" stands without its blank because the helper trims the row's end.
TEST(ConsoleEntry, RedoOnErrorReadInt) {
    struct RedoCase {
        const char* typed;
        int value;
        std::vector<std::string> rows;  // from the prompt's row on
    };
    const RedoCase cases[] = {
        {"42\n", 42, {"Nr: 42", ""}},
        {"\n", 0, {"Nr:", ""}},                  // Enter alone yields 0
        {"   \n", 0, {"Nr:", ""}},               // blanks only: the same
        {" -7 \n", -7, {"Nr:  -7", ""}},
        {"x\n5\n", 5, {"Nr: x", "Korrigieren Sie die Eingabe", "Nr: 5", ""}},
        {"12abc\n1\n", 1, {"Nr: 12abc", "Korrigieren Sie die Eingabe", "Nr: 1", ""}},
        {"2.5\n2\n", 2, {"Nr: 2.5", "Korrigieren Sie die Eingabe", "Nr: 2", ""}},
        {"40000\n3\n", 3, {"Nr: 40000", "Überlauf", "Korrigieren Sie die Eingabe", "Nr: 3", ""}},
        {"-9999999999\n\n", 0, {"Nr: -9999999999", "Überlauf", "Korrigieren Sie die Eingabe", "Nr:", ""}},
    };
    for (const RedoCase& c : cases) {
        SCOPED_TRACE(c.typed);
        Screen s(IOTEST1);
        s.console.goto_xy(1, 3);
        s.keys.type(c.typed);
        EXPECT_EQ(s.console.read_int("Nr: "), c.value);
        for (std::size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(s.row(3 + static_cast<int>(k)), c.rows[k]) << k;
        // The last expected row is the empty one where the cursor stands after the final Enter,
        // hence size minus one.
        EXPECT_EQ(s.console.cursor_row(), 3 + static_cast<int>(c.rows.size()) - 1);
        EXPECT_EQ(s.console.cursor_column(), 1);
    }
}

TEST(ConsoleEntry, RedoOnErrorReadReal) {
    Screen s(IOTEST1);
    // "1.5x" is not a number as a whole line, and 1e999 is too large for a double, so the two
    // lines show both kinds of answer before -2.25 is accepted.
    s.keys.type("1.5x\n1e999\n-2.25\n");
    EXPECT_DOUBLE_EQ(s.console.read_real("U: "), -2.25);
    EXPECT_EQ(s.row(1), "U: 1.5x");
    EXPECT_EQ(s.row(2), "Korrigieren Sie die Eingabe");
    EXPECT_EQ(s.row(3), "U: 1e999");
    EXPECT_EQ(s.row(4), "Überlauf");
    EXPECT_EQ(s.row(5), "Korrigieren Sie die Eingabe");
    EXPECT_EQ(s.row(6), "U: -2.25");

    Screen empty(IOTEST1);
    empty.keys.type("\n");
    EXPECT_DOUBLE_EQ(empty.console.read_real("U: "), 0.0);
}

TEST(ConsoleEntry, Iotest1ErrorRowsScrollWithinRows1To24) {
    Screen s(IOTEST1);
    s.fill_rows_with_their_numbers();
    s.console.goto_xy(1, 24);
    s.console.clear_to_eol();
    // Three line ends fall on row 24: after the bad entry, after the correction text and after the
    // good entry. They lift "Nr: a" from row 24 to row 21, while row 25 lies outside the region
    // and stays.
    s.keys.type("a\n8\n");
    EXPECT_EQ(s.console.read_int("Nr: "), 8);
    EXPECT_EQ(s.row(21), "Nr: a");
    EXPECT_EQ(s.row(22), "Korrigieren Sie die Eingabe");
    EXPECT_EQ(s.row(23), "Nr: 8");
    EXPECT_EQ(s.row(24), "");
    EXPECT_EQ(s.row(25), "row 25");
}

TEST(ConsoleEntry, ExtendedAndControlKeysAreIgnored) {
    Screen s(IOTEST3);
    s.keys.type("1");
    s.keys.press(pc_keys::f(1));
    s.keys.press(pc_keys::LEFT);
    s.keys.press(pc_keys::alt('x'));
    // The literal is split because a hex escape takes all the hex digits that follow; joined, the
    // "2" would become part of the escape instead of a typed key.
    s.keys.type("\t\x1b" "2\n");
    EXPECT_EQ(s.console.read_int("? "), 12);
    EXPECT_EQ(s.row(1), "? 12");
    // Line entry reads whole keys straight from the PC, so the extended keys it skips must not
    // leave a second half for read_key.
    EXPECT_FALSE(s.console.key_pressed());  // no scan code left behind
}

TEST(ConsoleEntry, EntryIsRefusedPastItsMaximumLength) {
    Screen s(IOTEST3);
    // Nineteen 1s and a "2" fill the entry and the 9s are refused, so Backspace removes the "2".
    // Had a 9 been stored, the "2" would still be in the row.
    s.keys.type(std::string(ENTRY_MAX_LENGTH, '1').substr(0, ENTRY_MAX_LENGTH - 1) + "2" + "999" + "\b" + "\n");
    // The 20 characters overflow 16 bits: no value; the entry goes on in the next row.
    s.keys.type("5\n");
    EXPECT_EQ(s.console.read_int("? "), 5);
    EXPECT_EQ(s.row(1), "? " + std::string(ENTRY_MAX_LENGTH - 1, '1'));  // "2" erased, the 9s refused

    Screen r(IOTEST3);
    r.keys.type(std::string(30, '7') + "\b\b\n");  // only 20 taken: two Backspaces leave 18
    EXPECT_DOUBLE_EQ(r.console.read_real(""), 777777777777777777.0);
    EXPECT_EQ(r.row(1), std::string(ENTRY_MAX_LENGTH - 2, '7'));
}

TEST(ConsoleEntry, EntryThatReachesTheScreensEdgeStopsAtColumn80) {
    Screen s(IOTEST3);
    // The prompt takes columns 70 and 71, leaving nine cells, so the screen's edge ends this entry
    // well before the 20-character limit does.
    s.console.goto_xy(70, 4);
    s.keys.type("123456789012345\n");  // columns 72 to 80 take nine characters
    EXPECT_DOUBLE_EQ(s.console.read_real("? "), 123456789.0);
    EXPECT_EQ(s.row(4), std::string(69, ' ') + "? 123456789");
    EXPECT_EQ(s.row(5), "");
    EXPECT_EQ(s.console.cursor_column(), 1);
    EXPECT_EQ(s.console.cursor_row(), 5);

    // Backspace at the edge erases column 80 first.
    Screen b(IOTEST3);
    b.console.goto_xy(70, 4);
    // Nine digits fit and the last two are refused. Backspace then erases "9" in column 80 and "8"
    // in column 79, and the "0" goes into column 79, giving 12345670.
    b.keys.type("12345678901\b\b0\n");
    EXPECT_DOUBLE_EQ(b.console.read_real("? "), 12345670.0);
    EXPECT_EQ(b.row(4), std::string(69, ' ') + "? 12345670");
}

}  // namespace
