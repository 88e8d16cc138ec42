#include "platform/posix/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/signal_state.hpp"

namespace plat {

namespace {

constexpr std::size_t ResetCapacity = 1024;

// What the handlers share with the rest of the program: the module's whole state. Everything
// the handlers read is written outside them, with the "valid" flag cleared while the data
// changes, so a handler never sees half of an update.
struct HandlerState {
    // The terminal's settings found before raw mode was first entered.
    termios saved_settings{};
    volatile std::sig_atomic_t settings_valid = 0;

    // The bytes that undo the screen state.
    char reset_bytes[ResetCapacity] = {};
    volatile std::sig_atomic_t reset_length = 0;

    volatile std::sig_atomic_t resize_pending = 0;

    // The settings the program last put on the terminal (raw, or the listing's mode), which a
    // continue after a stop puts back; valid while the program holds the terminal.
    termios mode_settings{};
    volatile std::sig_atomic_t mode_valid = 0;
    // Set by a continue in the foreground: whatever the terminal showed meanwhile, the screen
    // must be drawn again.
    volatile std::sig_atomic_t redraw_pending = 0;
    // A stop handler took the terminal again itself; the SIGCONT that continued the process
    // still comes to on_continue, which then has nothing left to do.
    volatile std::sig_atomic_t continue_taken = 0;
    // Ctrl-C as a key: SIGINT only notes it (plain line mode, where the terminal's line
    // editing turns the key into the signal).
    volatile std::sig_atomic_t interrupt_as_key = 0;
    volatile std::sig_atomic_t interrupt_pending = 0;

    // HoldSignals: how many holds are alive, the mask found by the outermost one, and a
    // termination signal that a handler met while a hold was alive (possible only when it
    // ran on a thread other than the one holding).
    volatile std::sig_atomic_t hold_depth = 0;
    sigset_t mask_before_hold{};
    volatile std::sig_atomic_t deferred_signal = 0;
};
HandlerState handler_state;

// Every signal whose default action ends the process, besides the crash signals below;
// the real-time ones (SIGRTMIN to SIGRTMAX) are added at run time.
constexpr int TerminationSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Never deferred.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Job control: the terminal is put back before the stop, and taken again on the continue.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Raised by the faulting instruction itself. One of these that arrives blocked ends the
// process at once, past the handler, so a hold must leave them open.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Filled by install_signal_handlers, read by the handlers (sigismember is safe there).
sigset_t Terminating;

// Every signal whose disposition install_signal_handlers set (caught or ignored).
sigset_t Changed;

// A stack for the crash handlers, so that a stack overflow still puts the terminal back.
alignas(16) char AltStack[64 * 1024];

sigset_t terminating_set() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : TerminationSignals) sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&s, sig);
    return s;
}

bool is_termination(int sig) {
    return sigismember(&Terminating, sig) == 1;
}

void write_all_raw(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

// Only async-signal-safe calls from here on.
void put_terminal_back() {
    termios probe;
    if (handler_state.reset_length > 0 && ::tcgetattr(STDOUT_FILENO, &probe) == 0)
        write_all_raw(STDOUT_FILENO, handler_state.reset_bytes,
                      static_cast<std::size_t>(handler_state.reset_length));
    if (handler_state.settings_valid)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &handler_state.saved_settings);
}

// The process group in the foreground of the terminal on standard input (or output) is ours.
bool in_foreground() {
    pid_t fg = ::tcgetpgrp(STDIN_FILENO);
    if (fg < 0) fg = ::tcgetpgrp(STDOUT_FILENO);
    return fg >= 0 && fg == ::getpgrp();
}

void on_ending_signal(int sig) {
    int saved_errno = errno;
    if (sig == SIGINT && handler_state.interrupt_as_key) {
        handler_state.interrupt_pending = 1;
        errno = saved_errno;
        return;
    }
    if (handler_state.hold_depth > 0 && is_termination(sig)) {
        handler_state.deferred_signal = sig;
        errno = saved_errno;
        return;
    }
    put_terminal_back();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // The signal stays blocked while this handler runs, so it is delivered (and ends the
    // process) as the handler returns. A fault re-executes the faulting instruction instead.
    ::raise(sig);
    errno = saved_errno;
}

void on_resize(int) {
    handler_state.resize_pending = 1;
}

// After a continue in the foreground: the mode the program last set, and a redraw. Continued
// in the background (bg), the program waits to be brought to the foreground: the next
// continue takes the terminal.
void take_terminal_again() {
    if (!in_foreground()) return;
    if (handler_state.mode_valid) ::tcsetattr(STDIN_FILENO, TCSANOW, &handler_state.mode_settings);
    handler_state.redraw_pending = 1;
}

void install_stop_handler(int sig);

void on_stop_signal(int sig) {
    int saved_errno = errno;
    if (handler_state.hold_depth > 0) {
        // Only on a thread other than the holding one: the stop waits for the hold's end.
        handler_state.deferred_signal = sig;
        errno = saved_errno;
        return;
    }
    // A stop that comes while in the background (reading the terminal there) has nothing to
    // put back: the terminal belongs to the shell.
    if (in_foreground()) put_terminal_back();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::raise(sig);
    // The stop happens here, as the signal is let through, and the process goes on from here
    // when continued. The SIGCONT that did it is held back here (and outside the waits for a
    // key), so the terminal is taken again now: a listing that goes on meanwhile keeps the
    // listing's mode.
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    take_terminal_again();
    handler_state.continue_taken = 1;
    install_stop_handler(sig);
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    if (handler_state.continue_taken)
        handler_state.continue_taken = 0;
    else
        take_terminal_again(); // after SIGSTOP, which no handler sees
    errno = saved_errno;
}

void install_stop_handler(int sig) {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int s : StopSignals) sigaddset(&stop.sa_mask, s);
    sigaddset(&stop.sa_mask, SIGCONT);
    // Without SA_RESTART: a read of the terminal stopped in the background (SIGTTIN) would
    // otherwise start again after fg and wait for a key before the redraw. Every call of the
    // program goes on after EINTR.
    stop.sa_flags = 0;
    ::sigaction(sig, &stop, nullptr);
}

// Everything the system lets a process block, but the fault signals.
sigset_t held_set() {
    sigset_t s;
    sigfillset(&s);
    for (int sig : FaultSignals) sigdelset(&s, sig);
    return s;
}

} // namespace

namespace detail {

void remember_terminal_settings(const termios& settings) {
    handler_state.settings_valid = 0;
    handler_state.saved_settings = settings;
    handler_state.settings_valid = 1;
}

void remember_mode_settings(const termios& settings) {
    handler_state.mode_valid = 0;
    handler_state.mode_settings = settings;
    handler_state.mode_valid = 1;
}

void forget_mode_settings() {
    handler_state.mode_valid = 0;
}

void remember_reset_sequence(std::string_view bytes) {
    handler_state.reset_length = 0;
    std::size_t n = std::min(bytes.size(), ResetCapacity);
    std::memcpy(handler_state.reset_bytes, bytes.data(), n);
    handler_state.reset_length = static_cast<std::sig_atomic_t>(n);
}

} // namespace detail

void install_signal_handlers() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours{};
        ours.ss_sp = AltStack;
        ours.ss_size = sizeof AltStack;
        ::sigaltstack(&ours, nullptr);
    }

    Terminating = terminating_set();
    sigemptyset(&Changed);
    auto set = [](int sig, const struct sigaction& action) {
        if (::sigaction(sig, &action, nullptr) == 0) sigaddset(&Changed, sig);
    };
    struct sigaction ending {};
    ending.sa_handler = on_ending_signal;
    // One ending at a time: a second signal waits until the first has put the terminal back.
    ending.sa_mask = Terminating;
    for (int sig : CrashSignals) sigaddset(&ending.sa_mask, sig);

    for (int sig = 1; sig < NSIG; ++sig) {
        if (!is_termination(sig)) continue;
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal ignored by whoever started the program (nohup, a background job of a
        // script) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        ending.sa_flags = SA_RESTART;
        set(sig, ending);
    }
    for (int sig : CrashSignals) {
        ending.sa_flags = SA_RESTART | SA_ONSTACK | SA_RESETHAND;
        set(sig, ending);
    }

    // Without SA_RESTART, so that a wait for a key ends when the window changes.
    struct sigaction winch {};
    winch.sa_handler = on_resize;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = 0;
    set(SIGWINCH, winch);

    for (int sig : StopSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        install_stop_handler(sig);
        sigaddset(&Changed, sig);
    }
    // Takes the terminal again after a stop (also after SIGSTOP, which cannot be caught).
    // Without SA_RESTART, for the same reason as the stop handlers: a wait that the stop cut
    // ends, and the redraw comes at once.
    struct sigaction cont {};
    cont.sa_handler = on_continue;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = 0;
    set(SIGCONT, cont);

    // A reader of standard output that has gone makes a write fail with EPIPE, which marks
    // the output gone (the dialogue goes on from its input), instead of ending the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    set(SIGPIPE, ignore);

    // A save file that reaches the file-size limit then fails its write with EFBIG, which is
    // reported, instead of ending the program on the spot.
    set(SIGXFSZ, ignore);
}

const sigset_t& changed_signals() {
    return Changed;
}

bool take_resize() {
    if (!handler_state.resize_pending) return false;
    handler_state.resize_pending = 0;
    return true;
}

bool take_redraw() {
    if (!handler_state.redraw_pending) return false;
    handler_state.redraw_pending = 0;
    return true;
}

// While it is a key, SIGINT is blocked but in the wait for input (whose mask lets it through):
// one that comes while the program is busy elsewhere ends the next wait, where otherwise it
// would have been noted just before that wait began and waited with it.
void interrupt_as_key(bool on) {
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, SIGINT);
    if (on) {
        handler_state.interrupt_pending = 0;
        handler_state.interrupt_as_key = 1;
        ::sigprocmask(SIG_BLOCK, &just, nullptr);
        return;
    }
    // A stop key that came too late for any wait is dropped, not delivered as an end.
    const timespec none{};
    while (::sigtimedwait(&just, nullptr, &none) == SIGINT) {
    }
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    handler_state.interrupt_pending = 0;
    handler_state.interrupt_as_key = 0;
}

bool take_interrupt() {
    if (!handler_state.interrupt_pending) return false;
    handler_state.interrupt_pending = 0;
    return true;
}

void hold_signals() {
    if (handler_state.hold_depth == 0) {
        sigset_t held = held_set();
        ::sigprocmask(SIG_BLOCK, &held, &handler_state.mask_before_hold);
    }
    handler_state.hold_depth = handler_state.hold_depth + 1;
}

namespace {
// Signals that came during the hold are delivered here, and their handler ends the process.
void end_hold() {
    handler_state.hold_depth = 0;
    ::sigprocmask(SIG_SETMASK, &handler_state.mask_before_hold, nullptr);
    if (int sig = handler_state.deferred_signal) {
        handler_state.deferred_signal = 0;
        ::raise(sig);
    }
}
} // namespace

void end_signal_hold() {
    if (handler_state.hold_depth == 0) return;
    if (handler_state.hold_depth > 1) {
        handler_state.hold_depth = handler_state.hold_depth - 1;
        return;
    }
    end_hold();
}

} // namespace plat
