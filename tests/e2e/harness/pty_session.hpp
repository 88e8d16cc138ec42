// A program running in a pseudo-terminal, with everything it writes fed into a real terminal
// emulator (libvterm), so that tests read back what a user's terminal would show.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

#include "process.hpp"
#include "support/emulator.hpp"

namespace e2e {

struct PtyOptions {
    ChildSetup child;
    int rows = 25;
    int cols = 80;
    // Standard input from a pipe or a file instead of the terminal, which stays standard
    // output, standard error and the controlling terminal. A pipe starts with stdin_bytes in
    // it and stays open for send_stdin until close_stdin; a file holds stdin_bytes.
    std::optional<StdinFrom> stdin_from;
    std::string stdin_bytes;
    // The terminal's echo before the child starts; an editor's shell buffer has it off.
    bool echo = true;
};

using support::CellInfo;
using support::CursorState;

// The settings put on the terminal before the child starts: an ordinary interactive line
// mode, so that a program that changes them can be checked for putting them back.
termios cooked_termios();

class PtySession {
  public:
    // Starts the child as the leader of a new session with the terminal as its controlling
    // terminal and as its standard input, output and error. TERM is xterm-256color unless
    // the setup sets or unsets it; COLUMNS and LINES are not passed on.
    explicit PtySession(const PtyOptions& options);
    ~PtySession(); // kills the child's process group if it is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Keys: the bytes a terminal sends for them.
    void send(std::string_view bytes);
    // More input into the standard input pipe (PtyOptions::stdin_from Pipe), and its end.
    void send_stdin(std::string_view bytes);
    void close_stdin();

    using Predicate = std::function<bool(const PtySession&)>;
    // Reads the program's output until pred holds (true), or the program has ended and all
    // its output is read, or the deadline passes (false then, unless pred holds at last).
    bool wait_until(const Predicate& pred, std::chrono::milliseconds deadline = DefaultDeadline);
    // Waits until the program has ended and its output is read; the status once it ended.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds deadline = DefaultDeadline);
    // Takes in whatever output is waiting, without waiting for more.
    void take_output();

    bool ended() const; // reaped, and all output read
    std::optional<ExitStatus> status() const { return status_; }

    // The screen. Rows and columns count from 1.
    int rows() const { return screen_.rows(); }
    int cols() const { return screen_.cols(); }
    std::string row(int r) const { return screen_.row(r); } // UTF-8, trailing blanks removed
    std::string row_raw(int r) const { return screen_.row_raw(r); } // an empty cell a blank
    std::vector<std::string> screen() const;
    // The first row (from `from`) for which pred holds, or 0.
    int find_row(const std::function<bool(const std::string&)>& pred, int from = 1) const;
    // Rows pushed off the top, oldest first.
    const std::vector<std::string>& scrollback() const { return screen_.scrollback(); }
    CellInfo cell(int r, int c) const { return screen_.cell(r, c); }
    CursorState cursor() const { return screen_.cursor(); }
    // The cursor as the emulator had it before the program wrote anything.
    const CursorState& initial_cursor() const { return initial_cursor_; }
    bool alt_screen() const { return screen_.alt_screen(); }
    int bells() const { return screen_.bells(); }
    // Every row with its number and the cursor, for failure messages.
    std::string dump() const;

    // Resizes the terminal and the emulator; the kernel sends SIGWINCH to the program.
    void resize(int rows, int cols);

    // Feeds bytes into the emulator as if the program had written them: a probe of the
    // emulator's state (for instance its scroll region) after the program has ended.
    void emulate(std::string_view bytes);

    // The terminal's settings: now, as set before the program started, and as the program
    // left them when it ended (empty until then).
    termios current_termios() const;
    const termios& initial_termios() const { return initial_termios_; }
    const std::optional<termios>& final_termios() const { return final_termios_; }

    // Every byte the program wrote, and the number of reads that brought them in.
    const std::string& output() const { return output_; }
    std::size_t read_chunks() const { return read_chunks_; }

    pid_t pid() const;

  private:
    void pump(int timeout_ms);
    // Writes all bytes to fd, reading the program's output meanwhile (it may be blocked
    // writing to us); returns early when nobody reads fd any more.
    void write_all(int fd, std::string_view bytes);
    void feed(const char* bytes, std::size_t n);
    void reap_if_ended();

    int master_ = -1;
    int slave_ = -1; // held open until the child ends, to read its final settings
    int stdin_pipe_ = -1;
    bool master_eof_ = false;
    std::unique_ptr<class ChildWatch> child_;
    std::optional<ExitStatus> status_;
    support::Emulator screen_;
    CursorState initial_cursor_;
    std::string output_;
    std::size_t read_chunks_ = 0;
    termios initial_termios_{};
    std::optional<termios> final_termios_;
};

} // namespace e2e
