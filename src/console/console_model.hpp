// The Console: an 80x25 text screen held in memory. It is the one truth about what the
// screen shows; the renderer makes the real terminal equal to it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace con {

constexpr int Rows = 25;
constexpr int Cols = 80;
constexpr int WindowRows = 24; // the text window; row 25 lies below it and never scrolls
constexpr std::uint8_t Attribute = 7;

enum class CursorShape { Underline, Block };

struct Console {
    // cells[r - 1][c - 1]: character code of row r, column c. Every cell is attribute 7.
    std::array<std::array<std::uint8_t, Cols>, Rows> cells{};
    int row = 1;
    int col = 1; // 81: past the end of the row
    bool cursor_visible = false;
    CursorShape shape = CursorShape::Underline;
    bool fkey_line = false;

    // What the renderer cannot tell from the cells alone, since its last flush.
    struct Pending {
        bool cleared = false; // the whole screen was blanked
        int scrolls = 0;      // window scrolls after the last blanking
        int bells = 0;
    } pending;

    // A character by the control table and the glyph rule.
    void write_char(std::uint8_t c);
    // A glyph into the cell at the cursor, with the line end first at column 81.
    void put_glyph(std::uint8_t c);
    void line_end();
    void scroll_window();
    void blank_all();
    void blank_row(int r);
    void draw_fkey_line();
    // Row 25 as the function-key flag wants it: the key numbers, or blanks.
    void set_fkey_line(bool on);

    std::string_view row_text(int r) const; // the raw codes of a row (for tests)
    void clear_pending() { pending = Pending{}; }
};

// The one screen of the program.
Console& console();

} // namespace con
