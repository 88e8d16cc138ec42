// The real platform on a POSIX system. main() reaches it through real_platform(); the layer's
// own tests build these classes directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix_files.hpp"
#include "platform/signals.hpp"

namespace plat {

// Standard input (fd 0) and standard output (fd 1) and the terminal behind them.
class PosixTerminal : public Terminal {
  public:
    bool stdin_is_tty() override;
    bool stdout_is_tty() override;
    void write_out(std::string_view bytes) override;
    TermSize size() override;
    bool is_dumb() override;
    bool enter_raw() override;
    void enter_command_mode() override;
    bool enter_line_mode() override;
    void restore_mode() override;
    void set_reset_sequence(std::string bytes) override;

  private:
    bool save_settings();
    bool set_mode(const termios& mode);

    bool gone_ = false;
    bool saved_ = false;
    bool raw_checked_ = false;
    termios saved_settings_{};
    TermSize size_{};
    bool size_known_ = false;
    unsigned size_at_resize_ = 0;
};

class PosixInput : public Input {
  public:
    PosixInput();
    ReadResult read_byte(int timeout_ms) override;
    bool byte_waiting() override;
    void discard_typeahead() override;

  private:
    // Input is read in blocks: a script's answers cost no system call per byte, and a key
    // (or a pasted text) on a terminal one read. discard_typeahead drops the block's rest
    // with the terminal's queue.
    bool from_terminal_;
    std::array<std::uint8_t, 4096> block_{};
    std::size_t block_at_ = 0;
    std::size_t block_len_ = 0;
    bool drained_ = false; // the last read returned less than the block: nothing was left

    ReadResult read_block();
    // Takes a read of `length` bytes into the block and hands out its first.
    ReadResult first_of_block(ssize_t length);
};

class PosixShell : public Shell {
  public:
    explicit PosixShell(std::string interpreter = "/bin/sh");
    SpawnStatus run(const std::string& command,
                    const std::function<void(std::string_view)>& on_output,
                    const std::function<void()>& on_pause) override;

  private:
    std::string interpreter_;
};

// Every blockable signal held while a group lives (HoldSignals).
class PosixCriticalSection : public CriticalSection {
  public:
    void enter() override;
    void leave() override;
    void release_all() override;

  private:
    std::optional<HoldSignals> hold_;
    int depth_ = 0;
};

class PosixClock : public Clock {
  public:
    void sleep_ms(int ms) override;
};

class PosixProcess : public Process {
  public:
    [[noreturn]] void exit(int status) override;
};

} // namespace plat
