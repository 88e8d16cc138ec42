// The screen as the program sees it: an 80x25 frame of code page 437 cells that the platform
// brings the real screen to (a VT terminal by escape sequences on POSIX, the console's own
// calls on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

constexpr int ScreenRows = 25;
constexpr int ScreenCols = 80;
constexpr int WindowRows = 24; // the text window; row 25 lies below it and never scrolls

enum class CursorShape { Underline, Block };

// What the screen is to show. Every cell is light grey on black.
struct Frame {
    // cells[r - 1][c - 1]: the code page 437 code of row r, column c (0 shows as a blank).
    std::array<std::array<std::uint8_t, ScreenCols>, ScreenRows> cells{};
    int row = 1;
    int col = 1; // 81: past the end of the row; the cursor then shows in column 80
    bool cursor_visible = false;
    CursorShape shape = CursorShape::Underline;

    // What the cells alone cannot tell, since the last present: a screen that can blank or
    // scroll by itself may do so instead of drawing every cell again.
    struct Pending {
        bool cleared = false; // the whole screen was blanked
        int scrolls = 0;      // rows 1-24 scrolled up by one, after the last blanking
        int bells = 0;
    } pending;

    void clear_pending() { pending = Pending{}; }
};

// What the bottom row of a window smaller than the text window says (the screens show it in
// reverse video): the longest of its forms that fits the window's width, each with the
// window's true size.
std::string small_window_notice(int rows, int cols);

class Screen {
  public:
    virtual ~Screen() = default;
    // Standard output is the screen and the program draws on it from now on: an end by a
    // signal puts the screen back (Terminal::set_reset_sequence on POSIX).
    virtual void start() = 0;
    // Brings the real screen to the frame (on a VT terminal in one write): only what changed
    // since the last present, the bells sounded, the cursor shown or hidden in its shape.
    // Takes the frame's pending events and clears them.
    virtual void present(Frame& frame) = 0;
    // What the real screen shows is no longer known (the window changed size, the program was
    // continued after a stop): the next present draws everything.
    virtual void invalidate() = 0;
    // True once present has drawn the screen: before that it is as the program found it.
    virtual bool drawn() const = 0;
    // Text written to the screen around the frame (the failure report, unbuffered): code page
    // 437 codes, line ends CR LF, shown from where the frame's cursor stands (once drawn;
    // before that, from where the screen's cursor is). The caller then draws the same text
    // into the frame and hands it to adopt.
    virtual void write_through(const Frame& frame, std::string_view text) = 0;
    // The real screen shows what the frame holds now, its cursor wherever the last writes left
    // it; the frame's pending events are taken as done.
    virtual void adopt(const Frame& frame) = 0;
    // After another program wrote to the screen itself (Shell::writes_to_screen): the frame
    // takes what the top-left 80x25 of the screen shows and where its cursor stands, and that
    // counts as shown. False where the screen cannot be read back (a VT terminal, where the
    // command's output comes through a pipe and is drawn into the frame instead).
    virtual bool read_back(Frame& frame) = 0;
    // The end: the frame presented, then the screen left as the program found it but for its
    // content (scroll region and attributes back, the cursor visible in its first shape at the
    // frame's cursor). Only when drawn.
    virtual void finish(Frame& frame) = 0;
};

} // namespace plat
