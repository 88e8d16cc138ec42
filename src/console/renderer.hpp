// Keeps a VT/xterm terminal equal to the Console: computes the bytes that bring the
// terminal from what it shows now to what the model holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/screen.hpp"
#include "platform/platform.hpp"

namespace con {

class Renderer {
  public:
    // The bytes for one update, to be sent in one write. Takes the model's pending events
    // (blanking, scrolls, bells) and clears them. Only what changed is sent; scrolls of the
    // text window use the terminal's own scrolling (scroll region rows 1-24). Rows and
    // columns outside `size` are not drawn.
    std::string update(Console& model, plat::TermSize size);
    // Forget what the terminal shows; the next update clears it and draws everything.
    void invalidate();
    // Bytes written around the renderer (the failure report) left the terminal showing
    // what the model now holds, with the terminal's cursor wherever they left it.
    void adopt(const Console& model);
    // Bytes that leave the terminal as the program found it: scroll region and attributes
    // reset, cursor visible in its default shape at the model's cursor position.
    std::string final_sequence(const Console& model, plat::TermSize size) const;
    // The part of final_sequence that needs no position (for the signal handlers).
    static std::string reset_sequence();

  private:
    std::array<std::array<std::uint8_t, Cols>, Rows> shown_{};
    bool known_ = false;
    bool region_set_ = false;
    int term_row_ = 0; // where the terminal's cursor is, 0 when unknown
    int term_col_ = 0;
    bool term_visible_ = true;
    int term_shape_ = -1; // -1 unknown
    plat::TermSize last_size_{};
};

} // namespace con
