// What the system may do to the program from outside, taken in hand once at start: on POSIX the
// signals (posix/signals.hpp), on Windows the console control handler (windows/control.hpp).
#pragma once

namespace plat {

// Installed first thing, before the dialogue.
void install_signal_handlers();

// While on, the system's interrupt (a terminal's Ctrl-C in its own line editing, plain line
// mode) ends nothing: the line editor reads it as the stop key. Where there is no such mode
// (the Windows console), nothing.
void interrupt_as_key(bool on);

} // namespace plat
