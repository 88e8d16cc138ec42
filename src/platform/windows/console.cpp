/*
 * Draws a Frame on the Windows console, reads a command's output back into one, and turns console
 * input records into keys. While known_ is true, present compares the frame with shown_, the codes
 * the console is taken to hold, and writes the differing runs; a moved or resized window, a small
 * one or a failed adopt clears known_ and so forces a full write. command_output prepares a second
 * buffer from shown_, which read_back reads and closes. For keys, fill moves records into ready_
 * and next_key takes them from its front. Both sides depend on a start that succeeded, recorded in
 * started_.
 */
#include "platform/windows/console.hpp"

#include <algorithm>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/cp437.hpp"
#include "platform/windows/keys.hpp"

namespace plat {

namespace {

constexpr WORD LightGreyOnBlack = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD ReverseVideo = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
// Blanks are 32 here, the form shown_ keeps, so a row emptied by a scroll compares equal to a
// blank frame row and is not written again.
constexpr std::array<std::uint8_t, ScreenCols> BlankRow = [] {
    std::array<std::uint8_t, ScreenCols> row{};
    row.fill(' ');
    return row;
}();
// SetConsoleCursorInfo's sizes, in percent of the cell: the thin underline of overwrite mode
// and the lower half block of insert mode.
constexpr DWORD UnderlineSize = 12;
constexpr DWORD HalfBlockSize = 50;

// The Unicode character of each code page 437 glyph (code 0 a blank).
const std::array<wchar_t, 256>& unicode_glyphs() {
    // The table is built on the first call and shared by every later one.
    static const std::array<wchar_t, 256> table = [] {
        std::array<wchar_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            Utf8Decoder d;
            // A glyph comes as UTF-8 bytes fed one at a time; u stays a blank if they complete no
            // character.
            char32_t u = U' ';
            for (char b : cp437_glyph(static_cast<std::uint8_t>(c)))
                if (d.feed(static_cast<std::uint8_t>(b)) == Utf8Decoder::Step::Done) u = d.value();
            t[static_cast<std::size_t>(c)] = static_cast<wchar_t>(u);
        }
        t[0] = L' ';
        return t;
    }();
    return table;
}

// A cell as the screen shows it: the code's glyph, light grey on black.
CHAR_INFO glyph_cell(std::uint8_t code) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = unicode_glyphs()[code];
    cell.Attributes = LightGreyOnBlack;
    return cell;
}

// The way back from glyph_cell, for cells read from a buffer. A null character counts as a blank,
// so a cell nobody wrote reads as 32.
std::uint8_t code_of(wchar_t ch) {
    if (ch == L' ' || ch == 0) return ' ';
    int code = cp437_from_unicode(static_cast<char32_t>(ch));
    return code < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(code);
}

// A blank is a blank whether the model holds it as 0 or 32.
std::uint8_t shown_form(std::uint8_t c) {
    return c == 0 ? static_cast<std::uint8_t>(' ') : c;
}

} // namespace

// ---- Screen

void Win32Screen::start() {
    out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_CURSOR_INFO info{};
    // This fails when standard output is not a console, for example when it is redirected to a
    // file. started_ then stays false, and present, finish and restore do nothing.
    if (!::GetConsoleCursorInfo(out_, &info)) return;
    cursor_size_ = info.dwSize;
    cursor_visible_at_start_ = info.bVisible != 0;
    DWORD mode = 0;
    ::GetConsoleMode(out_, &mode);
    output_mode_ = mode;
    // Set only after the cursor info and mode are stored, because restore writes both back as soon
    // as this is true.
    started_ = true;
    find_window();
}

void Win32Screen::find_window() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    int top = info.srWindow.Top, left = info.srWindow.Left;
    // The window's edges are inclusive, hence the + 1: Top 100 and Bottom 129 make 30 rows, of
    // which rows_ keeps 25.
    int window_rows = std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 0);
    int window_cols = std::max(info.srWindow.Right - info.srWindow.Left + 1, 0);
    // The user scrolled the window or changed its size: what it shows is not ours any more.
    if (top != top_ || left != left_ || window_rows != window_rows_ || window_cols != window_cols_)
        known_ = false;
    top_ = top;
    left_ = left;
    window_rows_ = window_rows;
    window_cols_ = window_cols;
    rows_ = std::min(ScreenRows, window_rows);
    cols_ = std::min(ScreenCols, window_cols);
}

// In a window of 100 columns and 30 rows, rows 0 to 24 get 20 blanks from column 80 and rows 25 to
// 29 get 100 from column 0. A window narrower than 80 columns gives a negative count, which the
// lambda ignores.
void Win32Screen::blank_outside() {
    auto blank = [&](int row, int from, int count) {
        if (count <= 0) return;
        COORD at{static_cast<SHORT>(left_ + from), static_cast<SHORT>(top_ + row)};
        DWORD done = 0;
        ::FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(count), at, &done);
        ::FillConsoleOutputAttribute(out_, LightGreyOnBlack, static_cast<DWORD>(count), at, &done);
    };
    for (int r = 0; r < window_rows_; ++r) {
        if (r < ScreenRows)
            blank(r, ScreenCols, window_cols_ - ScreenCols);
        else
            blank(r, 0, window_cols_);
    }
}

// The run is half open and counted from 0, while the console's rectangle includes its right edge:
// from 3 and to 7 write four cells, at left_ + 3 to left_ + 6.
void Win32Screen::write_run(int row, int from, int to, const Frame& frame) {
    std::array<CHAR_INFO, ScreenCols> run{};
    for (int c = from; c < to; ++c)
        run[static_cast<std::size_t>(c - from)] =
            glyph_cell(frame.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)]);
    SMALL_RECT target{static_cast<SHORT>(left_ + from), static_cast<SHORT>(top_ + row),
                      static_cast<SHORT>(left_ + to - 1), static_cast<SHORT>(top_ + row)};
    ::WriteConsoleOutputW(out_, run.data(), COORD{static_cast<SHORT>(to - from), 1}, COORD{0, 0},
                          &target);
}

void Win32Screen::scroll_text_window(int n, int window_rows) {
    if (n >= window_rows) {
        known_ = false; // the whole window scrolled away: every cell is written anew
        return;
    }
    // Rows n+1 to 24 move up to row 1; what they leave behind is blanked. Row 25 stays.
    SMALL_RECT moving{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + n),
                      static_cast<SHORT>(left_ + cols_ - 1),
                      static_cast<SHORT>(top_ + window_rows - 1)};
    // This is the clip rectangle. It reaches from the window's top row to the last scrolling row,
    // so neither the moved cells nor the blank fill can touch row 25 or the buffer around the
    // window.
    SMALL_RECT window = moving;
    window.Top = static_cast<SHORT>(top_);
    CHAR_INFO blank = glyph_cell(' ');
    ::ScrollConsoleScreenBufferW(
        out_, &moving, &window, COORD{static_cast<SHORT>(left_), static_cast<SHORT>(top_)}, &blank);
    // shown_ has to follow the console's move, or the comparison that comes next would use stale
    // rows. With n = 2 and 24 rows, rows 0 to 21 take rows 2 to 23, and rows 22 and 23 become
    // blank. Going upwards from 0 reads each source row before it is overwritten.
    for (int r = 0; r < window_rows; ++r)
        shown_[static_cast<std::size_t>(r)] =
            r + n < window_rows ? shown_[static_cast<std::size_t>(r + n)] : BlankRow;
}

void Win32Screen::write_changed_runs(const Frame& frame, int rows) {
    for (int r = 0; r < rows; ++r) {
        const auto& want = frame.cells[static_cast<std::size_t>(r)];
        const auto& have = shown_[static_cast<std::size_t>(r)];
        // Only the frame's code is normalised here, because present and the scroll already store
        // blanks in shown_ as 32. While known_ is false every cell counts as different, so each
        // row goes out as one run.
        auto differs = [&](int c) {
            return !known_ || shown_form(want[static_cast<std::size_t>(c)]) !=
                                  have[static_cast<std::size_t>(c)];
        };
        for (int c = 0; c < cols_;) {
            if (!differs(c)) {
                ++c;
                continue;
            }
            // The run is extended to the first cell that matches: if columns 3, 4, 5 and 9 differ,
            // the row takes two calls, for 3 to 6 and for 9 to 10.
            int end = c + 1;
            while (end < cols_ && differs(end)) ++end;
            write_run(r, c, end, frame);
            c = end;
        }
    }
}

void Win32Screen::write_notice() {
    std::string text = small_window_notice(rows_, cols_);
    std::vector<CHAR_INFO> cells(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast widens each char without the glyph table, so the notice has to be plain ASCII.
        cells[i].Char.UnicodeChar = static_cast<wchar_t>(text[i]);
        cells[i].Attributes = ReverseVideo;
    }
    // This is the last visible row, which present keeps free by drawing one frame row fewer.
    SMALL_RECT target{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + rows_ - 1),
                      static_cast<SHORT>(left_ + static_cast<int>(text.size()) - 1),
                      static_cast<SHORT>(top_ + rows_ - 1)};
    ::WriteConsoleOutputW(out_, cells.data(), COORD{static_cast<SHORT>(text.size()), 1},
                          COORD{0, 0}, &target);
}

void Win32Screen::present(Frame& frame) {
    if (!started_) return;
    // The window is looked up on every present, since the user may have moved it; this must come
    // before known_ is tested, because it can clear it.
    find_window();
    // A window smaller than the text window shows what fits above a notice on its last row.
    bool small = rows_ < WindowRows || cols_ < ScreenCols;
    // A window of 20 rows shows 19 frame rows and the notice. One of 24 rows is not small: it
    // shows the whole text window and leaves out only row 25.
    int rows = small ? std::max(rows_ - 1, 0) : rows_;
    // The notice covers cells that shown_ does not record, so a small window is written in full on
    // every present.
    if (small) known_ = false;
    // Whatever the player's window held beyond the 80x25 goes with the first screen.
    if (!known_) blank_outside();
    // The console's own scroll is only a shortcut for cells it is known to hold. When known_ is
    // false the scrolls are skipped, as every visible cell is written from the frame anyway.
    int window_rows = std::min(WindowRows, rows);
    if (known_ && frame.pending.scrolls > 0 && window_rows > 1)
        scroll_text_window(frame.pending.scrolls, window_rows);
    write_changed_runs(frame, rows);
    if (small && rows_ > 0 && cols_ > 0) write_notice();
    // All 25 rows are recorded, also those the window hides, because command_output copies them
    // into its buffer. A window that later grows clears known_, so hidden cells are never taken as
    // already drawn.
    for (int r = 0; r < ScreenRows; ++r)
        for (int c = 0; c < ScreenCols; ++c)
            shown_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                shown_form(frame.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    for (; frame.pending.bells > 0; --frame.pending.bells) {
        DWORD put = 0;
        ::WriteConsoleW(out_, L"\a", 1, &put, nullptr);
    }
    frame.clear_pending();
    // A column of 81, past the end of the row, puts the cursor on column 80.
    int col = std::min(frame.col, ScreenCols);
    shown_row_ = frame.row;
    shown_col_ = col;
    // A cursor in a part of the frame that the window does not show is hidden instead of being
    // placed on a wrong cell.
    bool fits = frame.row <= rows && col <= cols_;
    if (fits)
        ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(left_ + col - 1),
                                               static_cast<SHORT>(top_ + frame.row - 1)});
    CONSOLE_CURSOR_INFO cursor{frame.shape == CursorShape::Block ? HalfBlockSize : UnderlineSize,
                               frame.cursor_visible && fits};
    ::SetConsoleCursorInfo(out_, &cursor);
    known_ = true;
    drawn_ = true;
}

void Win32Screen::write_through(const Frame& frame, std::string_view text) {
    // Without a successful start the handle is fetched here, so that the text can still be
    // written.
    if (!started_) out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Before the first present the frame has no place on the console, and the text goes wherever
    // the cursor stands.
    if (drawn_) {
        int col = std::min(frame.col, ScreenCols);
        ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(left_ + col - 1),
                                               static_cast<SHORT>(top_ + frame.row - 1)});
    }
    const auto& glyphs = unicode_glyphs();
    std::wstring wide;
    for (char ch : text) {
        auto c = static_cast<std::uint8_t>(ch);
        // CR and LF pass through as controls that move the cursor. Any other code becomes its
        // glyph, so code 7 is drawn and does not ring the bell.
        wide += c == '\r' || c == '\n' ? static_cast<wchar_t>(c) : glyphs[c];
    }
    DWORD put = 0;
    ::WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
}

void Win32Screen::adopt(const Frame& frame) {
    // What the console shows is asked, not assumed: a report on the buffer's last row scrolls
    // the whole buffer, row 25 too.
    Frame now = frame;
    // The read goes into a copy, leaving the caller's frame as it is; what counts is that
    // read_back refreshes shown_. If it fails, the next present writes everything.
    if (!read_back(now)) known_ = false;
}

void* Win32Screen::command_output() {
    if (!started_) return nullptr;
    // TRUE makes the handle inheritable, so that a child process can use it as its output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE buffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) return nullptr;
    // A new buffer takes the window's size; its window must shrink before the buffer can.
    const COORD size{ScreenCols, ScreenRows};
    const SMALL_RECT whole{0, 0, ScreenCols - 1, ScreenRows - 1};
    // The first try fails if the new buffer's window is larger than 80x25, since a buffer cannot
    // be smaller than its window. The window is then shrunk and the size set again.
    if (!::SetConsoleScreenBufferSize(buffer, size)) {
        ::SetConsoleWindowInfo(buffer, TRUE, &whole);
        ::SetConsoleScreenBufferSize(buffer, size);
    }
    ::SetConsoleWindowInfo(buffer, TRUE, &whole);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The results of the resizing calls are not looked at one by one; the size reached is checked
    // here, as read_back relies on exactly 80x25.
    if (!::GetConsoleScreenBufferInfo(buffer, &info) || info.dwSize.X != ScreenCols ||
        info.dwSize.Y != ScreenRows) {
        ::CloseHandle(buffer);
        return nullptr;
    }
    std::vector<CHAR_INFO> cells;
    cells.reserve(static_cast<std::size_t>(ScreenRows * ScreenCols));
    for (const auto& row : shown_)
        for (std::uint8_t code : row) cells.push_back(glyph_cell(code));
    SMALL_RECT area = whole;
    ::SetConsoleTextAttribute(buffer, LightGreyOnBlack);
    // The command should carry on below what is on the screen, so its buffer starts with the same
    // cells and cursor. shown_col_ and shown_row_ count from 1 and the console from 0.
    if (!::WriteConsoleOutputW(buffer, cells.data(), size, COORD{0, 0}, &area) ||
        !::SetConsoleCursorPosition(buffer, COORD{static_cast<SHORT>(shown_col_ - 1),
                                                  static_cast<SHORT>(shown_row_ - 1)})) {
        ::CloseHandle(buffer);
        return nullptr;
    }
    // The screen object keeps ownership: read_back or discard_command_output closes the handle,
    // not the caller.
    command_out_ = buffer;
    return buffer;
}

void Win32Screen::discard_command_output() {
    if (command_out_) ::CloseHandle(command_out_);
    command_out_ = nullptr;
}

// top and left are buffer coordinates. On failure the frame is left untouched, as both console
// calls come before the first write to it.
bool Win32Screen::read_cells(void* buffer, int top, int left, int rows, int cols, Frame& frame) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(buffer, &info) || rows == 0 || cols == 0) return false;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows * cols));
    SMALL_RECT area{static_cast<SHORT>(left), static_cast<SHORT>(top),
                    static_cast<SHORT>(left + cols - 1), static_cast<SHORT>(top + rows - 1)};
    if (!::ReadConsoleOutputW(buffer, cells.data(),
                              COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)},
                              COORD{0, 0}, &area))
        return false;
    for (int r = 0; r < ScreenRows; ++r)
        for (int c = 0; c < ScreenCols; ++c) {
            // Frame cells outside the area read become blanks, so a small window still fills the
            // whole frame.
            std::uint8_t code = ' ';
            if (r < rows && c < cols)
                code = code_of(cells[static_cast<std::size_t>(r * cols + c)].Char.UnicodeChar);
            frame.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = code;
        }
    // The cursor is made relative to the area and counted from 1: Y 105 with top 100 gives row 6.
    // A cursor outside the screen is moved to the nearest edge.
    frame.row = std::clamp(info.dwCursorPosition.Y - top + 1, 1, ScreenRows);
    frame.col = std::clamp(info.dwCursorPosition.X - left + 1, 1, ScreenCols);
    frame.clear_pending();
    return true;
}

bool Win32Screen::read_back(Frame& frame) {
    if (!started_) return false;
    if (command_out_) {
        // The console still shows what it showed before the command: the next present draws
        // what the command changed.
        bool read = read_cells(command_out_, 0, 0, ScreenRows, ScreenCols, frame);
        // The buffer is closed whether or not the read worked, so the next read_back without a new
        // command reads the window itself.
        discard_command_output();
        return read;
    }
    find_window();
    if (!read_cells(out_, top_, left_, rows_, cols_, frame)) return false;
    // Here the frame came from the visible console, so shown_ takes it over and the next present
    // writes only later changes.
    for (int r = 0; r < ScreenRows; ++r)
        shown_[static_cast<std::size_t>(r)] = frame.cells[static_cast<std::size_t>(r)];
    known_ = true;
    drawn_ = true;
    return true;
}

void Win32Screen::finish(Frame& frame) {
    if (!started_) return;
    // If nothing was ever drawn, the console's contents are left alone. restore comes last because
    // present sets the cursor's shape and visibility itself.
    if (drawn_) present(frame);
    restore();
}

// started_ stays set, so this may run more than once; each call writes the same stored values.
void Win32Screen::restore() {
    if (!started_) return;
    CONSOLE_CURSOR_INFO cursor{cursor_size_, cursor_visible_at_start_};
    ::SetConsoleCursorInfo(out_, &cursor);
    ::SetConsoleMode(out_, output_mode_);
}

// ---- Keys

bool Win32ConsoleKeys::start() {
    in_ = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // This fails if standard input is a file or a pipe; started_ then stays false and fill gives
    // no keys.
    if (!::GetConsoleMode(in_, &mode)) return false;
    mode_found_ = mode;
    // Must be set before raw_mode, which does nothing without it.
    started_ = true;
    raw_mode();
    return true;
}

bool Win32ConsoleKeys::raw_mode() {
    if (!started_) return false;
    // No line input, echo or Ctrl-C processing: every key comes as it is typed, Ctrl-C too.
    // The user's QuickEdit and insert settings stay as they were.
    DWORD keep = mode_found_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);
    // ENABLE_EXTENDED_FLAGS is needed for the QuickEdit and insert bits to be taken into account.
    // The mode is built from mode_found_, not the current one, so going back and forth with
    // command_mode does not change it.
    return ::SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | keep) != 0;
}

void Win32ConsoleKeys::command_mode() {
    if (started_) ::SetConsoleMode(in_, mode_found_);
}

void Win32ConsoleKeys::restore() {
    command_mode();
}

bool Win32ConsoleKeys::fill(bool wait) {
    if (!started_) return false;
    for (;;) {
        DWORD count = 0;
        // ReadConsoleInputW blocks on an empty queue, so the count is asked first; that lets
        // fill(false) return at once.
        if (!::GetNumberOfConsoleInputEvents(in_, &count)) return false;
        if (count == 0) {
            if (!wait || ::WaitForSingleObject(in_, INFINITE) != WAIT_OBJECT_0) return false;
            continue;
        }
        std::array<INPUT_RECORD, 64> records{};
        DWORD got = 0;
        if (!::ReadConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &got))
            return false;
        // Records such as key releases may give no key. The size before the batch shows whether
        // this one did; if not, the loop reads on.
        std::size_t before = ready_.size();
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD& r = records[i];
            if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                ready_.push_back(Key{KeyKind::Resized, 0, false});
            } else if (r.EventType == KEY_EVENT) {
                const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
                auto key =
                    key_of_event(k.bKeyDown != 0, k.wVirtualKeyCode,
                                 static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState);
                // A held key can arrive as one record with a repeat count: 3 queues three keys,
                // and 0 is treated as 1.
                if (key)
                    for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n)
                        ready_.push_back(*key);
            }
        }
        if (ready_.size() > before) return true;
    }
}

Key Win32ConsoleKeys::next_key() {
    for (;;) {
        if (!ready_.empty()) {
            Key k = ready_.front();
            ready_.pop_front();
            return k;
        }
        if (fill(true)) continue;
        // The console has gone: nothing more will come.
        DWORD count = 0;
        // A failed fill ends the input only if the console no longer answers this call; otherwise
        // the loop tries again.
        if (!::GetNumberOfConsoleInputEvents(in_, &count))
            return Key{KeyKind::EndOfInput, 0, false};
    }
}

// Looking ahead may move records from the console's queue into ready_, where next_key finds them
// first.
bool Win32ConsoleKeys::key_waiting() {
    return !ready_.empty() || fill(false);
}

void Win32ConsoleKeys::discard_typeahead() {
    // Typed keys can wait in two places, the console's queue and ready_, and both are emptied.
    if (started_) ::FlushConsoleInputBuffer(in_);
    ready_.clear();
}

// ---- Keyboard

void Win32Keyboard::set_mode(KeyboardMode mode) {
    mode_ = mode;
    // If this start fails the mode stays Console, and next_key reports EndOfInput.
    if (mode == KeyboardMode::Console) console_.start();
}

Key Win32Keyboard::next_key() {
    return mode_ == KeyboardMode::Console ? console_.next_key() : stream_.next_key(bytes_);
}

bool Win32Keyboard::key_waiting() {
    // In Stream mode a key the decoder already holds counts as waiting, even if no further byte
    // has arrived.
    return mode_ == KeyboardMode::Console ? console_.key_waiting()
                                          : stream_.key_ready() || bytes_.byte_waiting();
}

void Win32Keyboard::discard_typeahead() {
    // In Stream mode nothing is dropped: redirected input is the program's script, not keys typed
    // too early.
    if (mode_ == KeyboardMode::Console) console_.discard_typeahead();
}

} // namespace plat
