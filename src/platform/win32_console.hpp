// The Windows console as the program's screen and keyboard: the 80x25 model presented with
// WriteConsoleOutputW (only the runs that changed), the cursor with SetConsoleCursorPosition
// and SetConsoleCursorInfo, the text window's scroll with ScrollConsoleScreenBufferW, the screen
// read back after the command interpreter wrote to it; keys from ReadConsoleInputW. The program
// draws in the top-left 80x25 of the visible window and leaves the buffer and window sizes
// alone; console modes and cursor info are put back on every end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keys.hpp"

namespace plat {

inline constexpr int ConsoleRows = 25;
inline constexpr int ConsoleCols = 80;
inline constexpr int ConsoleWindowRows = 24;

// What the console is to show: code page 437 codes, light grey on black, and the cursor.
struct ConsoleImage {
    std::array<std::array<std::uint8_t, ConsoleCols>, ConsoleRows> cells{};
    int row = 1;
    int col = 1; // 81: past the end of the row, shown in column 80
    bool cursor_visible = false;
    bool insert_shape = false; // the lower half block; else the thin underline
    int scrolls = 0;           // rows 1-24 scrolled up by one since the last present
    int bells = 0;
};

class Win32ConsoleScreen {
  public:
    // Takes the console of standard output: its cursor info and output mode, for finish.
    bool start();
    // Brings the console to the image: the scrolls first (the console moves its own cells),
    // then every run of cells that differs from what it shows, the bells, the cursor. The
    // scrolls and bells are taken.
    void present(ConsoleImage& image);
    // What the console shows is not known any more: the next present writes every cell.
    void invalidate() { known_ = false; }
    bool drawn() const { return drawn_; }
    // Text written around the image (the failure report): code page 437 codes, CR LF line
    // ends, from the image's cursor.
    void write_through(const ConsoleImage& image, std::string_view text);
    // The console shows the image now.
    void adopt(const ConsoleImage& image);
    // After the command interpreter wrote to the console: the top-left 80x25 of the window and
    // the cursor into the image (a character code page 437 lacks as '?').
    bool read_back(ConsoleImage& image);
    // The image presented, the cursor shown in its first shape at the image's cursor, the
    // output mode put back.
    void finish(ConsoleImage& image);
    // Puts the console's cursor and mode back as start found them (also from the control
    // handler's thread, as the window closes).
    void restore();

  private:
    void* out_ = nullptr;
    bool started_ = false;
    bool drawn_ = false;
    bool known_ = false;
    int top_ = 0; // the window's origin in the buffer
    int left_ = 0;
    int rows_ = ConsoleRows; // the part of the 80x25 that the window shows
    int cols_ = ConsoleCols;
    std::array<std::array<std::uint8_t, ConsoleCols>, ConsoleRows> shown_{};
    unsigned long cursor_size_ = 25;
    bool cursor_visible_at_start_ = true;
    unsigned long output_mode_ = 0;

    void find_window();
    void write_run(int row, int from, int to, const ConsoleImage& image);
};

class Win32ConsoleKeys {
  public:
    // Standard input's console without line input, echo or Ctrl-C processing, with window
    // events; the mode found is kept for restore.
    bool start();
    // Waits for the next key; a window-size change is Resized, a stop through the control
    // handler the stop key.
    Key next_key();
    bool key_waiting();
    // FlushConsoleInputBuffer, and a stop not yet taken.
    void discard_typeahead();
    // While the command interpreter runs: the mode found at start, so that Ctrl-C is the
    // system's again.
    void command_mode();
    void raw_mode();
    void restore();

  private:
    void* in_ = nullptr;
    bool started_ = false;
    unsigned long mode_found_ = 0;
    std::deque<Key> ready_; // keys of one record's repeat count, and of a batch read

    bool fill(bool wait);
};

} // namespace plat
