// What the system may do to the program from outside, taken in hand once at start: on POSIX the
// signals (posix/signals.hpp), on Windows the console control handler (windows/control.hpp).
#pragma once

namespace plat {

// Installed first thing, before the dialogue.
void install_signal_handlers();

} // namespace plat
