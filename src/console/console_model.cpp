/*
 * Applies printed characters and control codes to the cells in memory and moves the cursor with
 * them. Glyphs wrap late: filling column 80 leaves the cursor at column 81, and the next glyph
 * ends the line first. Scrolls, bells and clears are also noted in the pending events.
 */
#include "console/console_model.hpp"

namespace con {

constinit Console* detail::session_console = nullptr;

void Console::write_char(std::uint8_t c) {
    switch (c) {
    case 7: ++pending.bells; return;
    case 9:
        // Writes at least one blank, up to the next 8-column stop: from column 3 it writes six and
        // ends at column 9.
        do put_glyph(' ');
        while ((col - 1) % 8 != 0);
        return;
    case 10:
    case 13: line_end(); return;
    case 11:
        row = 1;
        col = 1;
        return;
    case 12: blank_all(); return;
    case 28:
        if (col >= Cols) {
            if (row < WindowRows) {
                ++row;
                col = 1;
            }
        } else {
            ++col;
        }
        return;
    case 29:
        if (col > Cols) col = Cols; // past the end of the row the cursor shows in column 80
        if (col > 1) {
            --col;
        } else if (row > 1 && row < Rows) {
            --row;
            col = Cols;
        }
        return;
    case 30:
        if (row > 1 && row < Rows) --row;
        return;
    case 31:
        if (row < WindowRows) ++row;
        return;
    default: put_glyph(c); return;
    }
}

void Console::put_glyph(std::uint8_t c) {
    if (col > Cols) line_end();
    cells[row - 1][col - 1] = c;
    ++col;
}

void Console::line_end() {
    // On row 25 this holds too: the window scrolls and the cursor goes up to the window's bottom
    // row.
    if (row >= WindowRows) {
        scroll_window();
        row = WindowRows;
    } else {
        ++row;
    }
    col = 1;
}

void Console::scroll_window() {
    // Top row first, so that each row is copied up before it is overwritten.
    for (int r = 1; r < WindowRows; ++r) cells[r - 1] = cells[r];
    cells[WindowRows - 1].fill(' ');
    ++pending.scrolls;
}

void Console::blank_all() {
    for (auto& r : cells) r.fill(' ');
    // The fill above has wiped row 25 as well.
    if (fkey_line) draw_fkey_line();
    row = 1;
    col = 1;
    pending.cleared = true;
    pending.scrolls = 0;
}

void Console::blank_row(int r) {
    cells[r - 1].fill(' ');
}

void Console::draw_fkey_line() {
    auto& line = cells[Rows - 1];
    line.fill(' ');
    for (int k = 1; k <= 10; ++k) {
        int at = (k - 1) * 8;
        if (k == 10) {
            line[at] = '1';
            line[at + 1] = '0';
        } else {
            line[at] = static_cast<std::uint8_t>('0' + k);
        }
    }
}

void Console::set_fkey_line(bool on) {
    fkey_line = on;
    if (on)
        draw_fkey_line();
    else
        blank_row(Rows);
}

} // namespace con
