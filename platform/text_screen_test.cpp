/*
 * Checks the screen's blank start, its bounds, its change counter, cursor visibility, region
 * scrolling and UTF-8 output. Each test builds its own TextScreen, so no state passes between
 * them; within a test the steps build on one another.
 */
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

    // Columns 0 and 81 and row 26 each lie one step outside the screen, so the writes must leave
    // the counter as it was.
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
    // Stores the counter it has just seen, so each call reports only what happened since the
    // previous call.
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
    // Rows 1 to 25 get A to Y, so after the scroll row 23 shows row 24's X.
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

TEST(TextScreen, RowTextIsUtf8) {
    TextScreen screen;
    screen.set_cell(1, 2, 0xC9);
    screen.set_cell(2, 2, 0x9A);
    const std::string row = screen.row_text(2);
    // The first character takes three bytes in UTF-8 and the second two; 78 one-byte blanks
    // follow, 83 bytes in all.
    EXPECT_EQ(row.substr(0, 5), "╔Ü");
    EXPECT_EQ(row.size(), 5 + 78u);
}

}  // namespace
