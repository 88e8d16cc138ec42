/*
 * Runs a program on a pseudo-terminal and follows what it shows. The constructor sets up the
 * terminal and standard input, then forks; after that, pump moves everything: it reads the master
 * side, feeds the bytes to the raw log and the emulated screen, and looks whether the child has
 * ended. Nothing reads in the background, so the screen advances only inside calls that pump, such
 * as the waits, a blocked send or resize. The session holds the slave side open until the child is
 * reaped, and only then can the master report its end.
 */
#include "pty_session.hpp"

#include "child_watch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace e2e {

namespace {

// A child of another session that inherited the slave side would keep this terminal's master from
// ever reporting its end.
void set_cloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

// Spelled out in full so that a session does not depend on the terminal, if any, that the tests
// run from. Control characters are the letter's code less 64: Ctrl-C is 67 - 64 = 3.
termios cooked_termios() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IUTF8 | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VREPRINT] = 18;
    t.c_cc[VDISCARD] = 15;
    t.c_cc[VWERASE] = 23;
    t.c_cc[VLNEXT] = 22;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    return t;
}

PtySession::PtySession(const PtyOptions& options) : screen_(options.rows, options.cols) {
    ChildSetup setup = options.child;
    // A program that trusts these variables would otherwise use the outer terminal's size instead
    // of the one set below.
    setup.unset_env.push_back("COLUMNS");
    setup.unset_env.push_back("LINES");
    bool term_given = false;
    // The equals sign belongs to the prefix, so TERMINFO=... does not count as TERM. Naming TERM
    // in unset_env also counts, which lets a test run without it.
    for (const auto& e : setup.env) term_given = term_given || e.rfind("TERM=", 0) == 0;
    for (const auto& e : setup.unset_env) term_given = term_given || e == "TERM";
    if (!term_given) setup.env.push_back("TERM=xterm-256color");
    ExecImage image(setup, child_environment(setup));

    termios settings = cooked_termios();
    if (!options.echo) settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (::openpty(&master_, &slave_, nullptr, &settings, &ws) != 0)
        throw std::runtime_error("openpty failed");
    set_cloexec(master_);
    set_cloexec(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::tcsetattr(slave_, TCSANOW, &settings);
    ::tcgetattr(slave_, &initial_termios_);

    initial_cursor_ = cursor();

    // Without a choice of pipe or file, the program reads its input from the terminal itself.
    int stdin_fd = slave_;
    if (options.stdin_from == StdinFrom::File) {
        stdin_fd = input_file(options.stdin_bytes);
    } else if (options.stdin_from == StdinFrom::Pipe) {
        int fds[2];
        // Close-on-exec matters for the write end: a program holding a copy of it would never see
        // its own input end.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        stdin_fd = fds[0];
        stdin_pipe_ = fds[1];
        ::fcntl(stdin_pipe_, F_SETFL, ::fcntl(stdin_pipe_, F_GETFL) | O_NONBLOCK);
        // Before the child runs, so it has to fit: a script of answers does.
        if (::write(stdin_pipe_, options.stdin_bytes.data(), options.stdin_bytes.size()) !=
            static_cast<ssize_t>(options.stdin_bytes.size())) {
            ::close(stdin_fd);
            close_stdin();
            throw std::runtime_error("the input does not fit into the pipe");
        }
    }

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // setsid comes first because TIOCSCTTY needs a session leader, and ChildWatch needs a group
    // leader to kill. The dup2 copies lose close-on-exec, so the program keeps just its three
    // standard streams.
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(stdin_fd, STDIN_FILENO);
        ::dup2(slave_, STDOUT_FILENO);
        ::dup2(slave_, STDERR_FILENO);
        exec_child(image);
    }
    // With our copy of the read end gone, writing to a program that has ended fails instead of
    // filling the pipe.
    if (stdin_fd != slave_) ::close(stdin_fd);
    child_ = std::make_unique<ChildWatch>(pid);
}

PtySession::~PtySession() {
    // The child is dealt with before the terminal closes; resetting child_ kills its group if it
    // still runs.
    close_stdin();
    child_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

pid_t PtySession::pid() const {
    return child_->pid();
}

void PtySession::feed(const char* bytes, std::size_t n) {
    output_.append(bytes, n);
    screen_.feed({bytes, n});
}

// Changes the screen alone; the bytes stay out of output_ and so out of the dump's tail.
void PtySession::emulate(std::string_view bytes) {
    screen_.feed(bytes);
}

// Acts once, on the first look that finds the child ended. Closing the slave here lets a later
// read drain what is left and then meet the end of the terminal.
void PtySession::reap_if_ended() {
    if (status_ || !child_->check()) return;
    status_ = child_->status();
    // Taken before our hold on the terminal goes: nobody else can change it now.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) final_termios_ = t;
    ::close(slave_);
    slave_ = -1;
}

void PtySession::pump(int timeout_ms) {
    std::vector<pollfd> fds;
    // After its end the master would make every poll return at once, so it is left out; while
    // present it is fds[0].
    if (!master_eof_) fds.push_back({master_, POLLIN, 0});
    int timeout = child_->add_to_poll(fds, timeout_ms);
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        throw std::runtime_error("poll failed");
    // Tests for more than POLLIN, since a hang-up alone must also reach the read that sets
    // master_eof_.
    if (!master_eof_ && fds[0].revents != 0) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                ++read_chunks_;
                feed(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EIO: every holder of the terminal's other side has closed it.
            if (n == 0 || (n < 0 && errno != EAGAIN)) master_eof_ = true;
            break;
        }
    }
    reap_if_ended();
}

void PtySession::take_output() {
    pump(0);
}

bool PtySession::ended() const {
    // Both are needed: the exit can be noticed while the last output is still unread.
    return status_.has_value() && master_eof_;
}

bool PtySession::wait_until(const Predicate& pred, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    take_output();
    for (;;) {
        // Tested before ended(), so a program's final screen still counts, and at least once even
        // with a deadline of zero.
        if (pred(*this)) return true;
        if (ended()) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pump(static_cast<int>(left.count()));
    }
}

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds deadline) {
    wait_until([](const PtySession& s) { return s.ended(); }, deadline);
    // Empty if the child still runs at the deadline; set even when another process keeps the
    // terminal open.
    return status_;
}

void PtySession::write_all(int fd, std::string_view bytes) {
    auto end = std::chrono::steady_clock::now() + DefaultDeadline;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return; // the program has gone: nobody reads it
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the program takes no input");
        // Reads output while the input is stuck: a program blocked on a full terminal cannot get
        // round to reading its input.
        pump(20);
    }
}

void PtySession::send(std::string_view bytes) {
    // These bytes pass through the terminal's input settings, where ICRNL turns a typed "\r" into
    // "\n"; send_stdin's bytes bypass them.
    write_all(master_, bytes);
}

void PtySession::send_stdin(std::string_view bytes) {
    if (stdin_pipe_ < 0) throw std::logic_error("standard input is no pipe of ours");
    // A program that has ended must not take the test process down with it.
    ::signal(SIGPIPE, SIG_IGN);
    write_all(stdin_pipe_, bytes);
}

void PtySession::close_stdin() {
    if (stdin_pipe_ >= 0) ::close(stdin_pipe_);
    // Makes a second call harmless, as when the destructor follows an explicit close.
    stdin_pipe_ = -1;
}

void PtySession::resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    take_output(); // what was written for the old size is shown at the old size
    // Before the ioctl, whose SIGWINCH may make the program redraw at once for the new size.
    screen_.resize(rows, cols);
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

std::vector<std::string> PtySession::screen() const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows(); ++r) out.push_back(row(r));
    return out;
}

int PtySession::find_row(const std::function<bool(const std::string&)>& pred, int from) const {
    for (int r = std::max(from, 1); r <= rows(); ++r)
        if (pred(row(r))) return r;
    // Rows count from 1, so 0 can stand for no match.
    return 0;
}

std::string PtySession::dump() const {
    std::ostringstream os;
    os << "screen " << rows() << "x" << cols() << ":\n";
    for (int r = 1; r <= rows(); ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d", r);
        os << num << "|" << row(r) << "\n";
    }
    CursorState c = cursor();
    os << "cursor row " << c.row << " col " << c.col << (c.visible ? " visible" : " hidden")
       << " shape " << c.shape << "\n";
    if (status_)
        os << "program ended: " << *status_ << "\n";
    else
        os << "program still running\n";
    // The end of what it wrote, escaped, for when the screen alone does not explain it.
    constexpr std::size_t Tail = 240;
    std::string_view tail(output_);
    if (tail.size() > Tail) tail.remove_prefix(tail.size() - Tail);
    os << "last bytes written: \"";
    for (char ch : tail) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character. An escape byte prints as \x1b.
        auto u = static_cast<unsigned char>(ch);
        if (u == '\\' || u == '"') {
            os << '\\' << ch;
        } else if (u < 32 || u == 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            os << esc;
        } else {
            os << ch;
        }
    }
    os << "\"\n";
    return os.str();
}

// Once the child is reaped slave_ is closed, and on Linux the master answers for the same
// terminal.
termios PtySession::current_termios() const {
    termios t{};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return t;
}

} // namespace e2e
