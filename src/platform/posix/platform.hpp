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
#include "platform/posix/files.hpp"
#include "platform/posix/keyboard.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/terminal.hpp"

namespace plat {

// ls and grep list the folder (listing.cpp).
extern const std::string_view PosixListingCommand;

class PosixShell : public Shell {
  public:
    explicit PosixShell(std::string interpreter = "/bin/sh");
    SpawnStatus run(const std::string& command,
                    const std::function<void(std::string_view)>& on_output,
                    const std::function<void()>& on_pause) override;
    // The output comes through a pipe.
    bool writes_to_screen() const override { return false; }
    std::string_view listing_command() const override { return PosixListingCommand; }

  private:
    std::string interpreter_;
};

// Every blockable signal held while a group lives (hold_signals).
class PosixCriticalSection : public CriticalSection {
  public:
    void enter() override { hold_signals(); }
    void leave() override { end_signal_hold(); }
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
