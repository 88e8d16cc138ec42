// The terminal on Windows: the standard streams and the console behind them.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/windows/console.hpp"
#include "platform/windows/input.hpp"

namespace plat {

// The standard streams and the console behind them. The console's modes are the keyboard's:
// raw while the dialogue reads keys, as found while the listing command runs and at the end.
class Win32Terminal : public Terminal {
  public:
    explicit Win32Terminal(Win32Keyboard& keyboard) : keyboard_(keyboard) {}
    bool stdin_is_tty() override { return stdin_is_console(); }
    bool stdout_is_tty() override { return stdout_is_console(); }
    void write_out(std::string_view bytes) override { out_.write(bytes); }
    TermSize size() override;
    // The console takes no escape sequences, and needs none: it is never a line-mode terminal.
    bool is_dumb() override { return false; }
    bool enter_raw() override;
    void enter_command_mode() override;
    bool enter_line_mode() override { return false; }
    void restore_mode() override;
    // The console is put back through the screen and the keyboard, not by bytes.
    void set_reset_sequence(std::string) override {}
    // Line mode, where Ctrl-C is the terminal's signal, does not exist on the console.
    void interrupt_as_key(bool) override {}

  private:
    Win32Keyboard& keyboard_;
    Win32StreamOut out_;
};

} // namespace plat
