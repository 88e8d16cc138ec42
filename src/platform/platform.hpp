// The small layer between the program and the operating system: the terminal and the
// standard streams, the keyboard, the screen, the command interpreter, the file system, time
// and process exit. Everything above it talks to these interfaces only, so tests can put
// fakes in their place (tests/support/fakes.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/keyboard.hpp"
#include "platform/screen.hpp"

namespace plat {

struct TermSize {
    int rows = 25;
    int cols = 80;
};

// The standard streams and, when they are one, the terminal behind them.
class Terminal {
  public:
    virtual ~Terminal() = default;
    virtual bool stdin_is_tty() = 0;
    virtual bool stdout_is_tty() = 0;
    // Sends all bytes to standard output in as few system writes as the system allows (one,
    // normally: a screen's update arrives whole). A write that fails because the reader has
    // gone marks the output gone, and from then on nothing is sent: the dialogue goes on from
    // its input.
    virtual void write_out(std::string_view bytes) = 0;
    // The terminal's size; {25, 80} when it cannot be learned.
    virtual TermSize size() = 0;
    // The terminal takes no control sequences (on POSIX: TERM unset, empty or "dumb").
    virtual bool is_dumb() = 0;
    // Keys one at a time, unechoed and unchanged: no line editing, no echo, no stop key or
    // flow control of the system's own, Enter as CR; output as sent, byte for byte, when it is
    // the terminal. Saves the settings found first. False when the terminal refuses. An Enter
    // already waiting the first time (typed before, in the line mode found) reads as CR.
    virtual bool enter_raw() = 0;
    // While another program runs (the listing command): raw mode with signals and output
    // processing back, so that Ctrl-C stops it and no typed key is echoed or changed; the
    // keys typed before a Ctrl-C are kept. enter_raw ends it.
    virtual void enter_command_mode() = 0;
    // The terminal's own line editing (whole lines, the system's stop key, Enter as a line end,
    // and its echo as found), for the plain line mode. Saves the settings found first. False
    // when the terminal refuses.
    virtual bool enter_line_mode() = 0;
    // Puts back the settings saved by enter_raw (no-op if none were saved).
    virtual void restore_mode() = 0;
    // While on, the system's interrupt (a terminal's Ctrl-C in its own line editing, the plain
    // line mode) ends nothing: the line editor reads it as the stop key. Where there is no such
    // mode (the Windows console), nothing.
    virtual void interrupt_as_key(bool on) = 0;
    // Bytes that undo the program's screen state (cursor, shape, scroll region,
    // attributes). Sent by the signal handlers before the process dies.
    virtual void set_reset_sequence(std::string bytes) = 0;
};

enum class SpawnStatus { Ran, NoMemory, CannotStart };

// Runs one command line through the command interpreter and waits for it to end. Where the
// platform pipes the command's output (POSIX: /bin/sh -c, standard output and error merged),
// it hands the output to on_output as it arrives, and calls on_pause when the output stops
// coming for a moment, and at least every ShowEveryMs while it keeps coming: the time to show
// what has arrived (not at the end: the caller goes on and shows it then). Where the command
// writes to the console itself (Windows), neither is called, and writes_to_screen says so:
// the caller then reads the screen back (Screen::read_back).
class Shell {
  public:
    static constexpr int ShowEveryMs = 100;
    virtual ~Shell() = default;
    virtual SpawnStatus run(const std::string& command,
                            const std::function<void(std::string_view)>& on_output,
                            const std::function<void()>& on_pause) = 0;
    virtual bool writes_to_screen() const = 0;
    // The command line that lists the save files of the current folder for the start-up
    // screen, in the language of this platform's interpreter.
    virtual std::string_view listing_command() const = 0;
};

// An edit's writes as one group that nothing the platform can hold back cuts in the middle: on
// POSIX every blockable signal waits until the group ends (the console control handler would be
// the Windows form). Groups nest; the outermost end lets what waited through.
class CriticalSection {
  public:
    virtual ~CriticalSection() = default;
    virtual void enter() = 0;
    virtual void leave() = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void sleep_ms(int ms) = 0;
};

class Process {
  public:
    virtual ~Process() = default;
    [[noreturn]] virtual void exit(int status) = 0;
};

struct Charset;

// The platform in use: each interface's implementation, and the character set the user's text
// is exchanged in (cp437.hpp; nullptr: UTF-8). The one place that holds the platform's state.
struct Platform {
    Terminal* terminal = nullptr;
    Keyboard* keyboard = nullptr;
    Screen* screen = nullptr;
    Shell* shell = nullptr;
    Files* files = nullptr;
    CriticalSection* critical = nullptr;
    Clock* clock = nullptr;
    Process* process = nullptr;
    const Charset* charset = nullptr;
};

// The platform in use. main() installs the real one; tests install fakes.
Platform& current();

// A critical section of the platform in use, for the life of the object.
class CriticalGroup {
  public:
    CriticalGroup() { current().critical->enter(); }
    ~CriticalGroup() { current().critical->leave(); }
    CriticalGroup(const CriticalGroup&) = delete;
    CriticalGroup& operator=(const CriticalGroup&) = delete;
};
void install(const Platform& p);

} // namespace plat
