// The Console: an 80x25 text screen held in memory. It is the one truth about what the
// screen shows; the platform's screen is brought to it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/screen.hpp"

namespace con {

constexpr int Rows = plat::ScreenRows;
constexpr int Cols = plat::ScreenCols;
constexpr int WindowRows = plat::WindowRows; // the text window; row 25 lies below it, never scrolls

using CursorShape = plat::CursorShape;

// The frame the platform presents (cells, cursor, pending events), with the rules that write
// into it.
struct Console : plat::Frame {
    bool fkey_line = false;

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
};

namespace detail {
// The screen of the console session in use (con::Session, output.hpp).
extern Console* session_console;
} // namespace detail

// The one screen of the program; every printed character asks for it, so it is no call.
inline Console& console() {
    return *detail::session_console;
}

} // namespace con
