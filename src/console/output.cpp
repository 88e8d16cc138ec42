#include "console/output.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "console/command_output.hpp"
#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/line_editor.hpp"
#include "console/renderer.hpp"
#include "platform/cp437.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"

namespace con {

bool StdinIsConsole = false;
bool StdoutIsConsole = false;
bool LineMode = false;

namespace {

constexpr std::size_t CommandLineMax = 124;

Renderer TheRenderer;
std::string StreamPending; // bytes for a redirected standard output, sent by present()
int StreamColumn = 1;
bool Started = false;
bool Stopped = false;
// Plain line mode: the terminal itself echoed the answer and its line end.
bool LineEchoed = false;
// The last byte sent was a line end (or nothing was sent).
bool AtLineStart = true;

void send(std::string_view bytes) {
    if (bytes.empty()) return;
    plat::current().terminal->write_out(bytes);
    AtLineStart = bytes.back() == '\n';
}

// A script's answers are all waiting at once, so the line editor rarely finds a moment to
// present(); whole lines go out once this much is held, so a log stays current (and a run
// cut short by a signal loses little of it).
constexpr std::size_t StreamFlushAt = 4096;

void stream_line_end() {
    if (LineEchoed) {
        LineEchoed = false;
        return;
    }
    StreamPending += '\n';
    StreamColumn = 1;
    if (StreamPending.size() >= StreamFlushAt) {
        send(StreamPending);
        StreamPending.clear();
    }
}

// The codes a stream takes as they are: all but line ends, code 0 and the codes that need
// their form in the character set. A table, as every byte of the output is looked up here.
constexpr auto StreamPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 1; c < 128; ++c) plain[static_cast<std::size_t>(c)] = c != 10 && c != 13;
    return plain;
}();

// Where the run of plain codes from `i` on ends. Eight bytes at a time while all of them are
// codes from 16 to 127, which are all plain: taking 16 from each byte sets the top bit of the
// lowest one below 16, and a code above 127 has it set already. Then byte by byte.
std::size_t plain_run_end(std::string_view text, std::size_t i) {
    constexpr std::uint64_t Sixteens = 0x1010101010101010, TopBits = 0x8080808080808080;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, text.data() + i, 8);
        if (((eight - Sixteens) | eight) & TopBits) break;
    }
    while (i < text.size() && StreamPlain[static_cast<std::uint8_t>(text[i])]) ++i;
    return i;
}

// Appends a text to the stream: runs of plain characters go in whole; line ends, code 0 and
// the characters that need their form in the character set are taken one at a time.
void stream_text(std::string_view text) {
    if (!text.empty()) LineEchoed = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = plain_run_end(text, i);
        if (run > i) {
            StreamPending.append(text.data() + i, run - i);
            StreamColumn += static_cast<int>(run - i);
            i = run;
            continue;
        }
        auto c = static_cast<std::uint8_t>(text[i++]);
        if (c == 10 || c == 13) {
            stream_line_end();
        } else if (c >= 128) {
            StreamPending += plat::glyph(c);
            ++StreamColumn;
        }
        // code 0 shows as an empty cell on the screen; a stream gets nothing
    }
}

void do_line_end() {
    if (StdoutIsConsole)
        console().line_end();
    else
        stream_line_end();
}

// Writes one item by the placement rule: a line end first when it does not fit in the rest
// of the row and the cursor is not at its start.
void place_item(std::string_view item) {
    if (StdoutIsConsole) {
        Console& screen = console();
        int room = Cols + 1 - screen.col;
        if (static_cast<int>(item.size()) > room && screen.col != 1) screen.line_end();
        for (char c : item) screen.write_char(static_cast<std::uint8_t>(c));
    } else {
        int room = Cols + 1 - StreamColumn;
        if (room < 0) room = 0;
        if (static_cast<int>(item.size()) > room && StreamColumn != 1) stream_line_end();
        stream_text(item);
    }
}

// Nothing has been drawn and nothing printed yet: the terminal is as the program found it.
bool screen_untouched() {
    if (TheRenderer.drawn()) return false;
    const Console& screen = console();
    for (const auto& r : screen.cells)
        for (auto c : r)
            if (c != 0) return false;
    return screen.row == 1 && screen.col == 1 && !screen.cursor_visible && !screen.fkey_line &&
           !screen.pending.cleared && screen.pending.scrolls == 0 && screen.pending.bells == 0;
}

// Room for a number form: the sign position, at most 5 digits, the blank.
using NumberForm = std::array<char, 8>;

// Writes the number form into `form` (printed numbers take no string of their own).
std::string_view write_number_form(std::int16_t value, NumberForm& form) {
    int v = value;
    form[0] = v < 0 ? '-' : ' ';
    char* end = std::to_chars(form.data() + 1, form.data() + form.size() - 1, v < 0 ? -v : v).ptr;
    *end++ = ' ';
    return {form.data(), static_cast<std::size_t>(end - form.data())};
}

} // namespace

std::string number_form(std::int16_t value) {
    NumberForm form;
    return std::string(write_number_form(value, form));
}

void print_text(std::string_view text, bool line_end) {
    if (!text.empty()) place_item(text);
    if (line_end) do_line_end();
}

void print_number(std::int16_t value, bool line_end) {
    NumberForm form;
    place_item(write_number_form(value, form));
    if (line_end) do_line_end();
}

void locate(std::int16_t row, std::int16_t column, con::Where where) {
    Console& screen = console();
    int last_row = screen.fkey_line ? WindowRows : Rows;
    if (row < 1 || row > last_row || column < 1 || column > Cols)
        failure_stop(msg::IllegalFunctionCall, where);
    screen.row = row;
    screen.col = column;
}

void clear_screen() {
    console().blank_all();
}

void run_command(std::string_view command_line, con::Where where) {
    if (command_line.size() > CommandLineMax) failure_stop(msg::IllegalFunctionCall, where);
    auto& p = plat::current();
    Console& screen = console();
    screen.cursor_visible = true;
    present();
    // The output comes back through a pipe into the model, so the model knows where the
    // cursor ends up. Meanwhile the terminal stops the command on Ctrl-C, and keys typed ahead
    // are neither echoed behind the model's back nor changed (CR stays Enter).
    if (StdinIsConsole) p.terminal->enter_command_mode();
    CommandOutputInterpreter interpreter;
    CommandOutputFilter filter;
    auto take = [&](std::string_view bytes) {
        if (StdoutIsConsole) {
            // Drawn when the output pauses: a long listing is one update, not one per chunk.
            interpreter.feed(screen, bytes);
        } else {
            LineEchoed = false;
            // The command's characters count for the stream's column like printed ones.
            StreamColumn = filter.feed(bytes, StreamPending, StreamColumn);
            present();
        }
    };
    plat::SpawnStatus status = p.shell->run(std::string(command_line), take, [] { present(); });
    if (StdinIsConsole && !p.terminal->enter_raw()) failure_stop(msg::InitializationError, where);
    screen.cursor_visible = false;
    if (status == plat::SpawnStatus::NoMemory) failure_stop(msg::OutOfMemory, where);
    if (status == plat::SpawnStatus::CannotStart) failure_stop(msg::IllegalFunctionCall, where);
    if (StdoutIsConsole && screen.row == Rows) screen.line_end();
}

void present() {
    auto& p = plat::current();
    if (StdoutIsConsole) {
        if (Stopped) return;
        send(TheRenderer.update(console(), p.terminal->size()));
    } else if (!StreamPending.empty()) {
        send(StreamPending);
        StreamPending.clear();
    }
}

void write_report(std::string_view bytes) {
    auto& p = plat::current();
    if (!StdoutIsConsole) {
        present();
        LineEchoed = false;
        send(plat::cp437_to_text(bytes));
        return;
    }
    std::string out;
    for (char c : bytes) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    if (screen_untouched()) {
        // A failure while the program sets itself up: the report goes where the terminal's
        // cursor is, and nothing else of the screen changes.
        send(plat::cp437_to_text(out));
        return;
    }
    // Past the end of the row a glyph first moves to the next row. A terminal wider than the
    // model would put it into column 81 instead, so the model takes that line end first, and
    // the update below brings the terminal there (scrolling, on the window's last row).
    Console& screen = console();
    if (screen.col > Cols && !out.empty() && out[0] != '\r' && out[0] != '\n') screen.line_end();
    present();
    // The hidden cursor may stand anywhere after an update; the report belongs where the
    // dialogue's last output ended.
    send(TheRenderer.place_cursor(console(), p.terminal->size()));
    send(plat::cp437_to_text(out));
    // Keep the model in step with what the terminal now shows.
    CommandOutputInterpreter interpreter;
    interpreter.feed(console(), out);
    console().clear_pending();
    TheRenderer.adopt(console());
}

void echo_to_stream(std::string_view text) {
    if (StdoutIsConsole) return;
    if (LineMode) {
        // The terminal showed the answer as it was typed, and the Enter that ended it.
        LineEchoed = true;
        StreamColumn = 1;
        return;
    }
    stream_text(text);
}

void bell() {
    if (StdoutIsConsole) ++console().pending.bells;
}

void start_console() {
    auto& p = plat::current();
    StdinIsConsole = p.terminal->stdin_is_tty();
    StdoutIsConsole = p.terminal->stdout_is_tty();
    // A terminal that takes no control sequences gets the dialogue as a redirected stream
    // would, and its own line editing for the answers.
    LineMode = (StdinIsConsole || StdoutIsConsole) && p.terminal->is_dumb();
    bool line_input = LineMode && StdinIsConsole;
    if (LineMode) StdinIsConsole = StdoutIsConsole = false;
    Started = true;
    Stopped = false;
    if (StdoutIsConsole) p.terminal->set_reset_sequence(Renderer::reset_sequence());
    if (line_input) {
        if (!p.terminal->enter_line_mode()) failure_stop(msg::InitializationError);
        // The terminal turns Ctrl-C into a signal there; it stops the program as the key does.
        plat::interrupt_as_key(true);
    }
    if (StdinIsConsole && !p.terminal->enter_raw()) failure_stop(msg::InitializationError);
}

void stop_console() {
    if (!Started || Stopped) return;
    auto& p = plat::current();
    if (!StdoutIsConsole || !screen_untouched()) {
        present();
        if (StdoutIsConsole)
            p.terminal->write_out(TheRenderer.final_sequence(console(), p.terminal->size()));
    }
    // The shell's prompt starts on a line of its own.
    if (LineMode && !AtLineStart) send("\n");
    Stopped = true;
    if (StdinIsConsole || LineMode) p.terminal->restore_mode();
    if (LineMode) plat::interrupt_as_key(false);
}

void redraw_all() {
    TheRenderer.invalidate();
}

void reset_console_state() {
    console() = Console{};
    TheRenderer = Renderer{};
    StreamPending.clear();
    StreamColumn = 1;
    reset_line_editor_state();
    Started = false;
    Stopped = false;
    LineEchoed = false;
    AtLineStart = true;
    StdinIsConsole = false;
    StdoutIsConsole = false;
    LineMode = false;
    CurrentFailure = 0;
}

} // namespace con
