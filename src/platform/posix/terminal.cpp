// The standard streams and the terminal behind them: its modes, its size, and the bytes sent to
// standard output.
#include "platform/posix/terminal.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/calls.hpp"
#include "platform/posix/signal_state.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/terminal_state.hpp"

namespace plat {

detail::TerminalState& detail::terminal_state() {
    static TerminalState state;
    return state;
}

bool PosixTerminal::stdin_is_tty() {
    return ::isatty(STDIN_FILENO) == 1;
}
bool PosixTerminal::stdout_is_tty() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void PosixTerminal::write_out(std::string_view bytes) {
    if (gone_) return;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        ssize_t r = ::write(STDOUT_FILENO, p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone sharing the terminal made it non-blocking; wait until it takes more.
            pollfd pf{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&pf, 1, -1) < 0 && errno != EINTR) gone_ = true;
            if (gone_) return;
        } else {
            gone_ = true;
            return;
        }
    }
}

TermSize PosixTerminal::size() {
    // Asked once and again after each window change, not at every update.
    if (size_known_ && size_at_resize_ == detail::terminal_state().resizes_seen) return size_;
    size_ = {};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        winsize ws{};
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            size_ = {ws.ws_row, ws.ws_col};
            break;
        }
    }
    size_known_ = true;
    size_at_resize_ = detail::terminal_state().resizes_seen;
    return size_;
}

bool PosixTerminal::is_dumb() {
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

bool PosixTerminal::save_settings() {
    if (saved_) return true;
    termios found{};
    if (::tcgetattr(STDIN_FILENO, &found) != 0) return false;
    saved_settings_ = found;
    saved_ = true;
    detail::remember_terminal_settings(found);
    return true;
}

bool PosixTerminal::set_mode(const termios& mode) {
    // Noted first: a stop that comes in between puts this mode back on the continue.
    detail::remember_mode_settings(mode);
    return retry([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &mode); }) == 0;
}

bool PosixTerminal::enter_raw() {
    bool first = !saved_;
    if (!save_settings()) return false;
    if (first) {
        // Complete lines typed ahead in canonical mode; the rest of a line has no line end.
        int waiting = 0;
        if (::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0 &&
            (saved_settings_.c_iflag & ICRNL))
            detail::terminal_state().cooked_typeahead = static_cast<std::size_t>(waiting);
    }
    termios raw = saved_settings_;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    // Output processing matters only for bytes that reach this terminal: with standard output
    // elsewhere (piped through cat), the terminal's own programs still need their CR LF.
    if (stdout_is_tty()) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!set_mode(raw)) return false;
    if (raw_checked_) return true;
    // tcsetattr reports success when any one change took; the program needs these. A terminal
    // that took them once takes them again (after the listing command), so this is done once.
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
        restore_mode();
        return false;
    }
    raw_checked_ = true;
    return true;
}

void PosixTerminal::enter_command_mode() {
    if (!saved_) return;
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) != 0) return;
    // The interrupt key stops the command; without NOFLSH the terminal would also throw away
    // the keys typed before it, which are answers to the questions that follow.
    now.c_lflag |= ISIG | NOFLSH;
    now.c_oflag |= saved_settings_.c_oflag & OPOST;
    set_mode(now);
}

bool PosixTerminal::enter_line_mode() {
    if (!save_settings()) return false;
    termios line = saved_settings_;
    // Echo stays as found: an editor that runs the shell with echo off shows the typed line
    // itself, and a second copy from the terminal would show every answer twice.
    line.c_lflag |= ICANON | ISIG;
    line.c_iflag |= ICRNL;
    line.c_oflag |= OPOST;
    if (!set_mode(line)) return false;
    termios now{};
    return ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) != 0;
}

void PosixTerminal::restore_mode() {
    if (!saved_) return;
    detail::forget_mode_settings();
    retry([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings_); });
}

void PosixTerminal::set_reset_sequence(std::string bytes) {
    detail::remember_reset_sequence(bytes);
}

void PosixTerminal::interrupt_as_key(bool on) {
    plat::interrupt_as_key(on);
}

} // namespace plat
