// The command line: the program takes no arguments but the conventional --help and
// --version, and refuses any other before anything is shown or opened.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace app {

// The exit status when the arguments end the program at once (help, version, a refused
// argument); nothing when there are none and the dialogue should run.
std::optional<int> handle_arguments(std::span<const char* const> args, std::ostream& out,
                                    std::ostream& err);

} // namespace app
