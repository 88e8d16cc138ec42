// The five screen operations of the dialogue, and the switch between the screen and a
// redirected standard output.
#pragma once

#include <cstdint>
#include <memory>

#include "console/failure.hpp"
#include <string_view>

namespace con {

// Fixed once at start by start_console (isatty of standard input and output); false before.
bool stdin_is_console();
bool stdout_is_console();
// Plain line mode (TERM dumb or unset): the dialogue as with redirected streams (both of the
// above false), the answers typed with the terminal's own line editing.
bool line_mode();

void print_text(std::string_view text, bool line_end);
void print_number(std::int16_t value, bool line_end);
void locate(std::int16_t row, std::int16_t column, Where where = Where::here());
void clear_screen();
void run_command(std::string_view command_line, Where where = Where::here());
// The command line that lists the save files of the current folder (the platform's: "dir *.gsv
// /w" for the PC's interpreter, ls on POSIX).
std::string_view listing_command();

// The number form: sign position, digits, one trailing blank (" 5 ", "-5 ").
std::string number_form(std::int16_t value);

// Makes what the user sees equal to what was printed: the platform screen brought to the model,
// the pending bytes on a redirected stream. Called before every wait and every end.
void present();

// Writes bytes to standard output outside the dialogue's printing (the failure report):
// on a terminal they are also drawn into the Console by terminal rules, so the screen
// model stays true. Line ends in `bytes` are "\n"; they go out as CR LF on a terminal.
void write_report(std::string_view bytes);

// Sends a redirected answer's text to the stream (the log shows each answer behind its
// question). Nothing on a terminal.
void echo_to_stream(std::string_view text);

// Fixes what the streams are, and with it the output's sink and the keyboard's mode; called
// once at start.
void start_console();
// Puts the terminal back: cursor visible in its first shape, scroll region and attributes
// reset, terminal settings restored. Safe to call more than once.
void stop_console();

// The screen's view of what it shows is lost (window resized): redraw everything.
void redraw_all();

} // namespace con

namespace con {
// The bell: sounded on the screen; a redirected stream gets nothing.
void bell();

// The console's whole run state: the screen model, what the streams are and where the output
// goes. Made fresh by whoever runs the dialogue (the entry, each test) and the one in use while
// it lives; the one in use before comes back after.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    struct State;

  private:
    std::unique_ptr<State> state_;
    State* previous_;
};
} // namespace con
