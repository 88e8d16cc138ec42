// Signals that end the program, job control, and the window-size signal.
#pragma once

#include <csignal>

#include "platform/backend.hpp"

namespace plat {

// Every signal whose default action ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1, SIGALRM, the real-time signals and the rest) and the crash signals put the
// terminal back (saved settings, reset sequence) and then end the process as the signal
// would; one that was ignored at start stays ignored. SIGTSTP, SIGTTIN and SIGTTOU put the
// terminal back and stop the process; SIGCONT takes the terminal again (the mode last set) and
// asks for a redraw. SIGPIPE is ignored. SIGWINCH only notes that the window changed.
// (install_signal_handlers, backend.hpp)

// The signals whose dispositions install_signal_handlers changed (caught or ignored); empty
// before it runs. A command the program starts gets these back at their defaults.
const sigset_t& changed_signals();

// True once after each window-size change.
bool take_resize();
// True once after each continue in the foreground: the screen must be drawn anew.
bool take_redraw();

// While on, SIGINT ends nothing: it is noted for take_interrupt (Ctrl-C as a key, where the
// terminal's own line editing turns it into the signal). The terminal's interrupt_as_key.
void interrupt_as_key(bool on);
bool take_interrupt();

// From a hold to its end, every signal that can be blocked is held back, but those that a
// faulting instruction raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL); they are delivered when the
// last hold ends. Holds nest, counted in one place (the handlers read the count). Used so that
// a group of writes to the save file is never cut in the middle.
void hold_signals();
void end_signal_hold();

// A hold for the life of the object.
class HoldSignals {
  public:
    HoldSignals() { hold_signals(); }
    ~HoldSignals() { end_signal_hold(); }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;
};

} // namespace plat
