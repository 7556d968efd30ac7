#pragma once
// The PC's 80 x 25 text screen as video memory: one code page 437 character
// per cell, the cursor position and the BIOS cursor type. It knows nothing of
// wrapping or scrolling regions; the console builds those on top.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"  // the characters of the cells, for the screen's users

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

struct CursorType {
    std::uint8_t start = 6;  // start and end scan line, as BIOS int 10h function 01h takes them
    std::uint8_t end = 7;
    // A start line beyond the character cell (such as 31, 31) hides the cursor.
    bool visible() const { return start < 16 && start <= end; }
    bool operator==(const CursorType&) const = default;
};

class TextScreen {
public:
    TextScreen();

    // Cells and cursor are 1-based: column 1..80, row 1..25. Out-of-range cells are ignored / read blank.
    std::uint8_t cell(int column, int row) const;
    void set_cell(int column, int row, std::uint8_t cp437);
    // Cells column, column + 1, ... of one row from code page 437 bytes; what passes column 80 is dropped.
    void set_cells(int column, int row, std::string_view cp437);
    int cursor_column() const { return m_cursor_column; }
    int cursor_row() const { return m_cursor_row; }
    void set_cursor(int column, int row);
    CursorType cursor_type() const { return m_cursor_type; }
    void set_cursor_type(CursorType type);

    // Moves rows top+1..bottom up by one and blanks row bottom.
    void scroll_up(int top_row, int bottom_row);
    // Blanks rows top..bottom.
    void clear_rows(int top_row, int bottom_row);

    // The row as UTF-8 text (code page 437 mapped to Unicode), all 80 columns.
    std::string row_text(int row) const;
    // Counts every change of a cell, the cursor or its type; a front end presents only when it moved.
    std::uint64_t generation() const { return m_generation; }
    const std::array<std::uint8_t, SCREEN_COLUMNS * SCREEN_ROWS>& cells() const { return m_cells; }

private:
    static bool on_screen(int column, int row) {
        return static_cast<unsigned>(column - 1) < SCREEN_COLUMNS && static_cast<unsigned>(row - 1) < SCREEN_ROWS;
    }
    static std::size_t index(int column, int row) {
        return static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + (column - 1));
    }

    std::array<std::uint8_t, SCREEN_COLUMNS * SCREEN_ROWS> m_cells{};
    int m_cursor_column = 1;
    int m_cursor_row = 1;
    CursorType m_cursor_type{};
    std::uint64_t m_generation = 0;
};

// Cells and the cursor are written thousands of times a second by the panel: inline.
inline std::uint8_t TextScreen::cell(int column, int row) const {
    return on_screen(column, row) ? m_cells[index(column, row)] : std::uint8_t{' '};
}

inline void TextScreen::set_cell(int column, int row, std::uint8_t cp437) {
    if (!on_screen(column, row)) return;
    std::uint8_t& cell = m_cells[index(column, row)];
    if (cell == cp437) return;
    cell = cp437;
    ++m_generation;
}

inline void TextScreen::set_cursor(int column, int row) {
    column = column < 1 ? 1 : column > SCREEN_COLUMNS ? SCREEN_COLUMNS : column;
    row = row < 1 ? 1 : row > SCREEN_ROWS ? SCREEN_ROWS : row;
    if (column == m_cursor_column && row == m_cursor_row) return;
    m_cursor_column = column;
    m_cursor_row = row;
    ++m_generation;
}
