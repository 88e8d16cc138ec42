// The terminal of a POSIX system behind standard input and output.
#pragma once

#include <string>
#include <string_view>
#include <termios.h>

#include "platform/platform.hpp"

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
    void interrupt_as_key(bool on) override;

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

} // namespace plat
