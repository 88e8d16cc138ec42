// The command interpreter on Windows: the program that COMSPEC names, else \COMMAND.COM in the
// root of the current drive, started with "/C " and the command line. On the console it writes
// to the screen itself (into the screen's command buffer, where there is one); a redirected
// standard output gets its output through a pipe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/windows/console.hpp"

namespace plat {

// The interpreter's full name as it will be started.
std::wstring command_interpreter();

class Win32Shell : public Shell {
  public:
    // Without a screen the command writes to the console as it finds it.
    explicit Win32Shell(Win32Screen* screen = nullptr) : screen_(screen) {}
    SpawnStatus run(const std::string& command,
                    const std::function<void(std::string_view)>& on_output,
                    const std::function<void()>& on_pause) override;
    // Standard output is the console: the command draws there, and the screen is read back.
    bool writes_to_screen() const override;
    // The PC interpreter's own listing: the save files, several to a row.
    std::string_view listing_command() const override { return "dir *.gsv /w"; }

  private:
    Win32Screen* screen_;
};

} // namespace plat
