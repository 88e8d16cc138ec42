// The Windows console as the program's screen and keyboard: the 80x25 model presented with
// WriteConsoleOutputW (only the runs that changed), the cursor with SetConsoleCursorPosition
// and SetConsoleCursorInfo, the text window's scroll with ScrollConsoleScreenBufferW; keys from
// ReadConsoleInputW. The program draws in the top-left 80x25 of the visible window and keeps
// the rest of a larger window blank; it leaves the buffer and window sizes alone, so the
// player's scroll-back is untouched. The command interpreter writes into a screen buffer of
// its own, 80x25 like the screen, which is read back when the command has ended: its output
// is laid out and scrolled as on an 80x25 screen whatever the window's size. Console modes and
// cursor info are put back on every end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keyboard.hpp"
#include "platform/screen.hpp"
#include "platform/stream_keys.hpp"
#include "platform/windows/input.hpp"

namespace plat {

class Win32Screen : public Screen {
  public:
    // Takes the console of standard output: its cursor info and output mode, for finish.
    void start() override;
    // Brings the console to the frame: the scrolls first (the console moves its own cells),
    // then every run of cells that differs from what it shows, the bells, the cursor. The
    // scrolls and bells are taken.
    void present(Frame& frame) override;
    // What the console shows is not known any more: the next present writes every cell.
    void invalidate() override { known_ = false; }
    bool drawn() const override { return drawn_; }
    // Text written around the frame (the failure report): code page 437 codes, CR LF line
    // ends, from the frame's cursor.
    void write_through(const Frame& frame, std::string_view text) override;
    // The console shows the frame now.
    void adopt(const Frame& frame) override;
    // For the command interpreter's output: a screen buffer of 80x25, not shown, holding what
    // the screen shows with its cursor where the frame's was last presented (an inheritable
    // handle, kept until read_back). Null where the console cannot make one; the command then
    // writes to the console itself.
    void* command_output();
    // The command could not be started: its buffer is closed unread.
    void discard_command_output();
    // After the command interpreter wrote: the command's buffer (or else the top-left 80x25 of
    // the window) and its cursor into the frame (a character code page 437 lacks as '?').
    bool read_back(Frame& frame) override;
    // The frame presented, the cursor shown in its first shape at the frame's cursor, the
    // output mode put back.
    void finish(Frame& frame) override;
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
    int rows_ = ScreenRows; // the part of the 80x25 that the window shows
    int cols_ = ScreenCols;
    int window_rows_ = ScreenRows; // the whole window
    int window_cols_ = ScreenCols;
    int shown_row_ = 1; // the cursor as last presented
    int shown_col_ = 1;
    void* command_out_ = nullptr;
    std::array<std::array<std::uint8_t, ScreenCols>, ScreenRows> shown_{};
    unsigned long cursor_size_ = 25;
    bool cursor_visible_at_start_ = true;
    unsigned long output_mode_ = 0;

    void find_window();
    // Rows 1 to window_rows scrolled up by n in the console itself, and in shown_.
    void scroll_text_window(int n, int window_rows);
    // The cells of the first `rows` rows that differ from what the console shows, a run a call.
    void write_changed_runs(const Frame& frame, int rows);
    // The bottom row of a window smaller than the text window says so, in reverse video.
    void write_notice();
    // The window's cells right of column 80 and below row 25.
    void blank_outside();
    // Reads rows x cols cells from (left, top) of `buffer` into the frame.
    bool read_cells(void* buffer, int top, int left, int rows, int cols, Frame& frame);
    void write_run(int row, int from, int to, const Frame& frame);
};

// The console's keys, read as key events.
class Win32ConsoleKeys {
  public:
    // Standard input's console without line input, echo or Ctrl-C processing, with window
    // events; the mode found is kept for restore.
    bool start();
    // Waits for the next key; a window-size change is Resized, a stop through the control
    // handler the stop key, in its place among the keys typed ahead.
    Key next_key();
    bool key_waiting();
    // FlushConsoleInputBuffer, a stop queued by the control handler too.
    void discard_typeahead();
    // While the command interpreter runs: the mode found at start, so that Ctrl-C is the
    // system's again.
    void command_mode();
    bool raw_mode();
    void restore();

  private:
    void* in_ = nullptr;
    bool started_ = false;
    unsigned long mode_found_ = 0;
    // The keys read and not yet taken (a record's repeat count gives several keys).
    std::deque<Key> ready_;

    // Reads the records queued until they give a key (waiting for more, if asked): false when
    // the queue ran out without one, or the console failed.
    bool fill(bool wait);
};

// The keyboard: the console's key events in Console mode, standard input's bytes (a redirected
// stream, lines ending at CR LF, LF or CR) in Stream mode.
class Win32Keyboard : public Keyboard {
  public:
    void set_mode(KeyboardMode mode) override;
    Key next_key() override;
    bool key_waiting() override;
    void discard_typeahead() override;
    Win32ConsoleKeys& console() { return console_; }

  private:
    KeyboardMode mode_ = KeyboardMode::Stream;
    Win32ConsoleKeys console_;
    Win32StreamIn bytes_;
    StreamKeyDecoder stream_;
};

} // namespace plat
