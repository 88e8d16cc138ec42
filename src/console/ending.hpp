// The one place where the run ends, whatever ended it: what the end reports, the close of what
// the run opened, the key wait after a report on the console, the terminal put back, the exit.
#pragma once

#include <optional>

#include "console/failure.hpp"

namespace con {

// Closes what the run opened (the save file): nothing, or the failure of a close that the
// system refused (the file counts as closed all the same).
using Closer = std::optional<Failure> (*)();

// Ends the run as `end` says: the failure's report, or "*Break*" after the keys typed ahead are
// dropped; then `close`, whose failure is reported below what was shown and counts as the
// failure from then on; after a report, on the console, the key wait; then the terminal put
// back and exit status 0.
[[noreturn]] void finish_run(const RunEnd& end, Closer close);

} // namespace con
