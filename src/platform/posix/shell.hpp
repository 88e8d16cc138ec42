// The command interpreter on a POSIX system: /bin/sh -c, its output through a pipe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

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

} // namespace plat
