// A real terminal emulator (libvterm) fed with the bytes a program sends, to read back what a
// user's terminal would show: the one wrapper of libvterm, for the unit tests' checks of the
// VT screen and for the pseudo-terminal harness.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace support {

struct CursorState {
    int row = 1; // 1-based, as the emulator places it
    int col = 1;
    bool visible = true;
    int shape = 1; // VTERM_PROP_CURSORSHAPE_*: 1 block, 2 underline, 3 bar
    bool blink = true;
};

struct CellInfo {
    std::string text; // UTF-8; a blank for an empty cell
    bool bold = false, underline = false, blink = false, reverse = false;
    // Palette index of the colour; DefaultColour when the terminal's default, RgbColour for
    // a direct colour.
    int fg = DefaultColour, bg = DefaultColour;
    static constexpr int DefaultColour = -1, RgbColour = -2;
};

class Emulator {
  public:
    Emulator(int rows, int cols);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    // Rows and columns count from 1.
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::string row_raw(int r) const; // every column as UTF-8, an empty cell as a blank
    std::string row(int r) const;     // trailing blanks removed
    CellInfo cell(int r, int c) const;
    CursorState cursor() const;
    bool alt_screen() const { return alt_screen_; }
    int bells() const { return bells_; }
    // Rows pushed off the top, oldest first, trailing blanks removed.
    const std::vector<std::string>& scrollback() const { return scrollback_; }

  private:
    friend struct EmulatorHooks;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, cols_;
    bool visible_ = true, blink_ = true, alt_screen_ = false;
    int shape_ = 1;
    int bells_ = 0;
    std::vector<std::string> scrollback_;
};

} // namespace support
