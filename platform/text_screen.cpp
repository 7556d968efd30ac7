/*
 * Holds a page of code page 437 bytes, one per cell, row after row, with columns and rows counted
 * from 1. Writing, scrolling and clearing edit the array in place and raise a generation count
 * that tells of a change; row_text reads a row back as UTF-8.
 */
#include "platform/text_screen.h"

#include <cstring>

#include <algorithm>

namespace {

constexpr std::uint8_t BLANK = 0x20;

}  // namespace

TextScreen::TextScreen() { m_cells.fill(BLANK); }

void TextScreen::set_cells(int column, int row, std::string_view cp437) {
    if (!on_screen(column, row)) return;
    // Text past the right edge is cut, not wrapped: with 80 columns, column 79 leaves room for 80
    // - 79 + 1 = 2 cells.
    const std::size_t count = std::min(cp437.size(), static_cast<std::size_t>(SCREEN_COLUMNS - column + 1));
    std::uint8_t* first = &m_cells[index(column, row)];
    if (std::memcmp(first, cp437.data(), count) == 0) return;
    std::memcpy(first, cp437.data(), count);
    ++m_generation;
}

void TextScreen::set_cursor_type(CursorType type) {
    if (type == m_cursor_type) return;
    m_cursor_type = type;
    ++m_generation;
}

void TextScreen::scroll_up(int top_row, int bottom_row) {
    top_row = std::max(top_row, 1);
    bottom_row = std::min(bottom_row, SCREEN_ROWS);
    if (top_row > bottom_row) return;
    const auto first = m_cells.begin() + (top_row - 1) * SCREEN_COLUMNS;
    const auto end = m_cells.begin() + bottom_row * SCREEN_COLUMNS;
    // For rows 2 to 4, rows 3 and 4 move to 2 and 3 and row 4 is blanked. The ranges overlap,
    // which a forward copy to a lower place allows.
    std::copy(first + SCREEN_COLUMNS, end, first);
    std::fill(end - SCREEN_COLUMNS, end, BLANK);
    ++m_generation;
}

void TextScreen::clear_rows(int top_row, int bottom_row) {
    top_row = std::max(top_row, 1);
    bottom_row = std::min(bottom_row, SCREEN_ROWS);
    if (top_row > bottom_row) return;
    std::fill(m_cells.begin() + (top_row - 1) * SCREEN_COLUMNS, m_cells.begin() + bottom_row * SCREEN_COLUMNS,
              BLANK);
    ++m_generation;
}

std::string TextScreen::row_text(int row) const {
    std::string out;
    out.reserve(SCREEN_COLUMNS);
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) append_utf8(out, cp437_to_unicode(cell(column, row)));
    return out;
}
