#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextScreen, StartsBlankWithCursorTopLeftAndOutOfRangeCellsIgnored) {
    TextScreen screen;
    EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
    EXPECT_EQ(screen.row_text(25), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_row(), 1);

    const std::uint64_t before = screen.generation();
    screen.set_cell(0, 1, 'x');
    screen.set_cell(81, 1, 'x');
    screen.set_cell(1, 26, 'x');
    EXPECT_EQ(screen.generation(), before);
    EXPECT_EQ(screen.cell(0, 1), ' ');
    EXPECT_EQ(screen.cell(1, 26), ' ');

    screen.set_cell(80, 25, 'z');
    EXPECT_EQ(screen.cell(80, 25), 'z');
    EXPECT_EQ(screen.row_text(25).back(), 'z');
}

TEST(TextScreen, GenerationMovesOnlyOnRealChanges) {
    TextScreen screen;
    std::uint64_t seen = screen.generation();
    const auto changed = [&] {
        const bool moved = screen.generation() != seen;
        seen = screen.generation();
        return moved;
    };
    screen.set_cell(5, 5, 'a');
    EXPECT_TRUE(changed());
    screen.set_cell(5, 5, 'a');
    EXPECT_FALSE(changed());
    screen.set_cursor(10, 3);
    EXPECT_TRUE(changed());
    screen.set_cursor(10, 3);
    EXPECT_FALSE(changed());
    screen.set_cursor_type(CursorType{31, 31});
    EXPECT_TRUE(changed());
    screen.set_cursor_type(CursorType{31, 31});
    EXPECT_FALSE(changed());
}

TEST(TextScreen, CursorTypeVisibility) {
    EXPECT_FALSE((CursorType{31, 31}.visible()));
    EXPECT_TRUE((CursorType{7, 9}.visible()));
    EXPECT_TRUE((CursorType{6, 7}.visible()));
}

TEST(TextScreen, ScrollUpMovesOnlyTheRegionAndBlanksItsLastRow) {
    TextScreen screen;
    for (int row = 1; row <= 25; ++row) screen.set_cell(1, row, static_cast<std::uint8_t>('A' + row - 1));
    screen.scroll_up(1, 24);
    EXPECT_EQ(screen.cell(1, 1), 'B');
    EXPECT_EQ(screen.cell(1, 23), 'X');
    EXPECT_EQ(screen.cell(1, 24), ' ');
    EXPECT_EQ(screen.cell(1, 25), 'Y');  // below the region: untouched

    screen.clear_rows(2, 3);
    EXPECT_EQ(screen.cell(1, 1), 'B');
    EXPECT_EQ(screen.cell(1, 2), ' ');
    EXPECT_EQ(screen.cell(1, 3), ' ');
    EXPECT_EQ(screen.cell(1, 4), 'E');
}

TEST(Cp437, PanelAndGermanCharactersMapToUnicode) {
    struct Case {
        std::uint8_t code;
        char32_t unicode;
    };
    const Case cases[] = {
        {201, U'\u2554'}, {205, U'\u2550'}, {187, U'\u2557'}, {186, U'\u2551'}, {188, U'\u255D'},
        {200, U'\u255A'}, {219, U'\u2588'}, {95, U'_'},       {0x8E, U'\u00C4'}, {0x99, U'\u00D6'},
        {0x9A, U'\u00DC'}, {0x84, U'\u00E4'}, {0x94, U'\u00F6'}, {0x81, U'\u00FC'}, {0xE1, U'\u00DF'},
        {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xF8, U'\u00B0'}, {0xE6, U'\u00B5'}, {'A', U'A'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.code), c.unicode) << int(c.code);
}

TEST(Cp437, Utf8RoundTripAndUnknownCharacters) {
    EXPECT_EQ(utf8_to_cp437("Überlauf"), "\x9A" "berlauf");
    EXPECT_EQ(utf8_to_cp437("für erhöht ÄÖÜäöüß"), "f\x81r erh\x94ht \x8E\x99\x9A\x84\x94\x81\xE1");
    EXPECT_EQ(utf8_to_cp437("╔══╗║╚╝█"), "\xC9\xCD\xCD\xBB\xBA\xC8\xBC\xDB");
    EXPECT_EQ(utf8_to_cp437("€ x"), "? x");   // no code page 437 form
    EXPECT_EQ(utf8_to_cp437("a\xFF" "b"), "a?b");  // malformed UTF-8

    // Every code but 0 (shown blank) comes back through UTF-8 unchanged.
    for (int code = 1; code < 256; ++code) {
        const std::string one(1, static_cast<char>(code));
        EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(one)), one) << code;
    }
}

TEST(Cp437, RowTextIsUtf8) {
    TextScreen screen;
    screen.set_cell(1, 2, 0xC9);
    screen.set_cell(2, 2, 0x9A);
    const std::string row = screen.row_text(2);
    EXPECT_EQ(row.substr(0, 5), "╔Ü");
    EXPECT_EQ(row.size(), 5 + 78u);
}

}  // namespace
