// The command line: the program takes no arguments but the conventional --help (-h) and
// --version (-V), and refuses any other before anything is shown or opened.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace app {

// When the arguments end the program at once (help, version, a refused argument): what goes
// to standard output and to standard error, and the exit status.
struct ArgumentsEnd {
    int status = 0;
    std::string out, err;
};

// Nothing when there are no arguments and the dialogue should run.
std::optional<ArgumentsEnd> handle_arguments(std::span<const char* const> args);

} // namespace app
