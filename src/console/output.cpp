#include "console/output.hpp"

#include <memory>
#include <string>

#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/output_sink.hpp"
#include "platform/platform.hpp"

namespace con {

namespace {

constexpr std::size_t CommandLineMax = 124;

// The output's part of the run state: what the streams are, where the output goes, and
// whether it has started and stopped.
struct OutputState {
    bool stdin_is_console = false;
    bool stdout_is_console = false;
    bool line_mode = false;
    // Chosen by start_console. Before it (and in tests that print without it) the output goes
    // to a stream, as with the streams' first values; there is always one, as every printed
    // item asks for it.
    std::unique_ptr<OutputSink> sink = make_stream_sink(false, false);
    bool started = false;
    bool stopped = false;
};

} // namespace

struct Session::State {
    Console screen;
    OutputState output;
};

namespace {

// The session in use.
Session::State* session = nullptr;

OutputState& output() {
    return session->output;
}

OutputSink& sink() {
    return *output().sink;
}

} // namespace

bool stdin_is_console() {
    return output().stdin_is_console;
}
bool stdout_is_console() {
    return output().stdout_is_console;
}
bool line_mode() {
    return output().line_mode;
}

void send(std::string_view bytes) {
    if (!bytes.empty()) plat::current().terminal->write_out(bytes);
}

std::string number_form(std::int16_t value) {
    int v = value;
    // Built by appending: GCC 12 at -O3 warns falsely of an overflowing copy for "-" + string.
    std::string form(1, v < 0 ? '-' : ' ');
    form += std::to_string(v < 0 ? -v : v);
    form += ' ';
    return form;
}

void print_text(std::string_view text, bool line_end) {
    if (!text.empty()) sink().place_item(text);
    if (line_end) sink().line_end();
}

void print_number(std::int16_t value, bool line_end) {
    sink().place_item(number_form(value));
    if (line_end) sink().line_end();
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
    if (stdin_is_console()) p.terminal->enter_command_mode();
    OutputSink& out = sink();
    plat::SpawnStatus status = p.shell->run(
        std::string(command_line), [&](std::string_view bytes) { out.command_output(bytes); },
        [&] { out.present(); });
    if (stdin_is_console() && !p.terminal->enter_raw())
        failure_stop(msg::InitializationError, where);
    screen.cursor_visible = false;
    if (status == plat::SpawnStatus::NoMemory) failure_stop(msg::OutOfMemory, where);
    if (status == plat::SpawnStatus::CannotStart) failure_stop(msg::IllegalFunctionCall, where);
    out.command_done();
}

std::string_view listing_command() {
    return plat::current().shell->listing_command();
}

void present() {
    sink().present();
}

void write_report(std::string_view bytes) {
    sink().write_report(bytes);
}

void echo_to_stream(std::string_view text) {
    sink().echo_answer(text);
}

void bell() {
    sink().bell();
}

void start_console() {
    auto& p = plat::current();
    OutputState& o = output();
    o.stdin_is_console = p.terminal->stdin_is_tty();
    o.stdout_is_console = p.terminal->stdout_is_tty();
    // A terminal that takes no control sequences gets the dialogue as a redirected stream
    // would, and its own line editing for the answers.
    o.line_mode = (o.stdin_is_console || o.stdout_is_console) && p.terminal->is_dumb();
    bool line_input = o.line_mode && o.stdin_is_console;
    // Typed on the terminal that shows the dialogue, an answer is on the screen already. With
    // the input from elsewhere, or the dialogue going to a log, nothing else shows it: the
    // answer is written behind its question, so that the log reads like the dialogue.
    bool answers_shown = line_input && o.stdout_is_console;
    if (o.line_mode) o.stdin_is_console = o.stdout_is_console = false;
    p.keyboard->set_mode(o.stdin_is_console ? plat::KeyboardMode::Console
                                            : plat::KeyboardMode::Stream);
    o.sink =
        o.stdout_is_console ? make_screen_sink() : make_stream_sink(o.line_mode, answers_shown);
    o.started = true;
    o.stopped = false;
    if (line_input) {
        if (!p.terminal->enter_line_mode()) failure_stop(msg::InitializationError);
        // The terminal turns Ctrl-C into a signal there; it stops the program as the key does.
        p.terminal->interrupt_as_key(true);
    }
    if (o.stdin_is_console && !p.terminal->enter_raw()) failure_stop(msg::InitializationError);
}

void stop_console() {
    OutputState& o = output();
    if (!o.started || o.stopped) return;
    auto& p = plat::current();
    sink().finish();
    o.stopped = true;
    if (o.stdin_is_console || o.line_mode) p.terminal->restore_mode();
    if (o.line_mode) p.terminal->interrupt_as_key(false);
}

void redraw_all() {
    sink().redraw_all();
}

Session::Session() : state_(std::make_unique<State>()), previous_(session) {
    session = state_.get();
    detail::session_console = &session->screen;
}

Session::~Session() {
    session = previous_;
    detail::session_console = previous_ ? &previous_->screen : nullptr;
}

} // namespace con
