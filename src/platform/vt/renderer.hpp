// Keeps a VT/xterm terminal equal to a Frame: computes the bytes that bring the terminal from
// what it shows now to what the frame holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "platform/screen.hpp"

namespace plat {

class VtRenderer {
  public:
    // The bytes for one update, to be sent in one write. Takes the model's pending events
    // (blanking, scrolls, bells) and clears them. Only what changed is sent; scrolls of the
    // text window use the terminal's own scrolling (scroll region rows 1-24). Rows and
    // columns outside `size` are not drawn.
    std::string update(Frame& model, TermSize size);
    // Forget what the terminal shows; the next update clears it and draws everything.
    void invalidate();
    // Bytes written around the renderer (the failure report) left the terminal showing
    // what the model now holds, with the terminal's cursor wherever they left it.
    void adopt(const Frame& model);
    // Bytes that put the terminal's cursor exactly where the model's stands, so that bytes
    // written around the renderer land where the model expects them. Column 81 becomes the
    // terminal's own past-the-end state (the glyph of column 80 written again). Empty
    // before the first update.
    std::string place_cursor(const Frame& model, TermSize size);
    // Bytes that leave the terminal as the program found it: scroll region and attributes
    // reset, cursor visible in its default shape at the model's cursor position.
    std::string final_sequence(const Frame& model, TermSize size) const;
    // The part of final_sequence that needs no position (for the signal handlers); the
    // cursor keeps its place.
    static std::string reset_sequence();
    // True once an update has drawn the screen.
    bool drawn() const { return known_; }

    using Grid = std::array<std::array<std::uint8_t, ScreenCols>, ScreenRows>;
    // Where the terminal's cursor stands (row 0: unknown). wrap: a glyph was just written
    // into the terminal's last column, so the next one would go to the next row.
    struct Pen {
        int row = 0;
        int col = 0;
        bool wrap = false;
    };

  private:
    // Resets the terminal's state and blanks it, for a first or a full update.
    std::string start_afresh(TermSize size);
    // The cursor shown in the model's shape, where the terminal can show it.
    std::string show_cursor(const Frame& model, int rows, int cols);

    Grid shown_{}; // what the terminal shows, code 0 held as a blank
    bool known_ = false;
    bool region_set_ = false;
    Pen pen_{};
    int term_visible_ = -1; // -1 unknown, else 0 or 1
    int term_shape_ = -1;   // -1 unknown, else the CursorShape
    TermSize last_size_{};
};

} // namespace plat
