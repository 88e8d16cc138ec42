#include "platform/posix.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/signal_state.hpp"
#include "platform/signals.hpp"

namespace plat {

namespace {

// Retries a call that a signal interrupted; the other failures come back as -errno.
template <typename Call> auto retry(Call call) {
    for (;;) {
        auto r = call();
        if (r >= 0) return r;
        if (errno != EINTR) return static_cast<decltype(r)>(-errno);
    }
}

long long monotonic_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Counts the window changes the input has seen; the terminal's size is asked again after one.
unsigned ResizesSeen = 0;

// A window change or a continue after a stop: either way the screen is drawn anew (and the
// size asked again).
bool resize_taken() {
    bool resized = take_resize();
    bool continued = take_redraw();
    if (!resized && !continued) return false;
    ++ResizesSeen;
    return true;
}

// Bytes typed before raw mode was first set, still waiting then: the terminal's ICRNL turned
// their CR (Enter) into LF.
std::size_t CookedTypeahead = 0;

// Ctrl-C noted by the signal handler, read as the byte the key sends.
constexpr std::uint8_t Interrupt = 3;

std::uint8_t as_typed(std::uint8_t b) {
    if (CookedTypeahead == 0) return b;
    --CookedTypeahead;
    return b == '\n' ? '\r' : b;
}

// SIGWINCH is held back from the first wait for a key on, except inside the waits, which
// get the mask without it: a window change is then either seen by the check before a wait or
// ends the wait, never lost between, and a key costs no mask changes around its wait.
const sigset_t& resize_unblocked_mask() {
    static const sigset_t mask = [] {
        sigset_t s, before;
        sigemptyset(&s);
        sigaddset(&s, SIGWINCH);
        ::sigprocmask(SIG_BLOCK, &s, &before);
        sigdelset(&before, SIGWINCH);
        return before;
    }();
    return mask;
}

// A descriptor of the standard streams' range is moved above it: a program started with one
// of them closed would otherwise take the file for that stream, and write its log into it.
int above_standard_streams(int fd, int flags) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    int err = errno;
    ::close(fd);
    return moved >= 0 ? moved : -err;
}

int open_file(const std::string& path, int flags, mode_t mode) {
    int fd = retry([&] { return ::open(path.c_str(), flags, mode); });
    return above_standard_streams(fd, flags);
}

} // namespace

// ---- Terminal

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
    if (size_known_ && size_at_resize_ == ResizesSeen) return size_;
    size_ = {};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        winsize ws{};
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            size_ = {ws.ws_row, ws.ws_col};
            break;
        }
    }
    size_known_ = true;
    size_at_resize_ = ResizesSeen;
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
            CookedTypeahead = static_cast<std::size_t>(waiting);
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
    now.c_lflag |= ISIG;
    now.c_oflag |= saved_settings_.c_oflag & OPOST;
    set_mode(now);
}

bool PosixTerminal::enter_line_mode() {
    if (!save_settings()) return false;
    termios line = saved_settings_;
    line.c_lflag |= ICANON | ECHO | ISIG;
    line.c_iflag |= ICRNL;
    line.c_oflag |= OPOST;
    if (!set_mode(line)) return false;
    termios now{};
    return ::tcgetattr(STDIN_FILENO, &now) == 0 &&
           (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

void PosixTerminal::restore_mode() {
    if (!saved_) return;
    detail::forget_mode_settings();
    retry([&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings_); });
}

void PosixTerminal::set_reset_sequence(std::string bytes) {
    detail::remember_reset_sequence(bytes);
}

// ---- Input

PosixInput::PosixInput() : from_terminal_(::isatty(STDIN_FILENO) == 1) {}

ReadResult PosixInput::first_of_block(ssize_t length) {
    block_at_ = 1;
    block_len_ = static_cast<std::size_t>(length);
    // A read that did not fill the block took everything there was.
    drained_ = block_len_ < block_.size();
    return {ReadStatus::Byte, as_typed(block_[0])};
}

ReadResult PosixInput::read_block() {
    for (;;) {
        ssize_t r = ::read(STDIN_FILENO, block_.data(), block_.size());
        if (r > 0) return first_of_block(r);
        if (r == 0) return {ReadStatus::End, 0};
        if (errno == EINTR) {
            if (resize_taken()) return {ReadStatus::Resized, 0};
            continue;
        }
        if (errno == EIO) return {ReadStatus::End, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input left non-blocking by whoever started us: wait for data.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return {ReadStatus::Error, 0};
    }
}

ReadResult PosixInput::read_byte(int timeout_ms) {
    if (block_at_ < block_len_) return {ReadStatus::Byte, as_typed(block_[block_at_++])};
    if (!from_terminal_ && timeout_ms < 0) return read_block();
    const long long deadline = timeout_ms < 0 ? 0 : monotonic_ms() + timeout_ms;
    const sigset_t& unblocked = resize_unblocked_mask();
    for (;;) {
        if (resize_taken()) return {ReadStatus::Resized, 0};
        pollfd p{STDIN_FILENO, POLLIN, 0};
        timespec left{};
        timespec* limit = nullptr;
        if (timeout_ms >= 0) {
            long long ms = deadline - monotonic_ms();
            if (ms < 0) ms = 0;
            left.tv_sec = static_cast<time_t>(ms / 1000);
            left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
            limit = &left;
        }
        // With a byte there and a window change pending, the kernel reports the byte and
        // leaves the signal for the next wait: keys come before the redraw.
        int n = ::ppoll(&p, 1, limit, &unblocked);
        if (n < 0) {
            if (errno != EINTR) return {ReadStatus::Error, 0};
            if (take_interrupt()) return {ReadStatus::Byte, Interrupt};
            continue;
        }
        if (n == 0) return {ReadStatus::Timeout, 0};

        // All the bytes there are in one read: a key's sequence or a paste costs one call.
        ssize_t r = ::read(STDIN_FILENO, block_.data(), block_.size());
        if (r > 0) return first_of_block(r);
        if (r == 0) return {ReadStatus::End, 0};
        if (errno == EINTR && take_interrupt()) return {ReadStatus::Byte, Interrupt};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        // A terminal that has hung up (or a pseudo-terminal whose other side closed).
        if (errno == EIO) return {ReadStatus::End, 0};
        return {ReadStatus::Error, 0};
    }
}

bool PosixInput::byte_waiting() {
    if (block_at_ < block_len_) return true;
    // The last read took all there was; what came since is read by the next wait.
    if (drained_) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = retry([&] { return ::poll(&p, 1, 0); });
    return n > 0 && (p.revents & POLLIN) != 0;
}

void PosixInput::discard_typeahead() {
    if (!from_terminal_) return;
    block_at_ = block_len_ = 0;
    CookedTypeahead = 0;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

// ---- Files

int PosixFiles::open(const std::string& path, int flags, mode_t mode) {
    return open_file(path, flags, mode);
}

ssize_t PosixFiles::pread(int fd, void* buf, std::size_t n, off_t offset) {
    return retry([&] { return ::pread(fd, buf, n, offset); });
}

ssize_t PosixFiles::pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
    return retry([&] { return ::pwrite(fd, buf, n, offset); });
}

ssize_t PosixFiles::read(int fd, void* buf, std::size_t n) {
    return retry([&] { return ::read(fd, buf, n); });
}

ssize_t PosixFiles::write(int fd, const void* buf, std::size_t n) {
    return retry([&] { return ::write(fd, buf, n); });
}

int PosixFiles::fdatasync(int fd) {
    return retry([&] { return ::fdatasync(fd); });
}

int PosixFiles::close(int fd) {
    std::erase_if(raw_found_, [fd](const auto& found) { return found.first == fd; });
    // Never retried: on Linux the descriptor is gone even when close reports EINTR, and a
    // retry could close a descriptor opened meanwhile. An interruption is no failure.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return -errno;
}

int PosixFiles::fstat(int fd, struct stat* st) {
    return retry([&] { return ::fstat(fd, st); });
}

int PosixFiles::stat(const std::string& path, struct stat* st) {
    return retry([&] { return ::stat(path.c_str(), st); });
}

int PosixFiles::make_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return -errno;
    auto found = std::find_if(raw_found_.begin(), raw_found_.end(),
                              [fd](const auto& f) { return f.first == fd; });
    if (found == raw_found_.end()) raw_found_.emplace_back(fd, t);
    ::cfmakeraw(&t);
    return retry([&] { return ::tcsetattr(fd, TCSANOW, &t); });
}

int PosixFiles::restore_raw(int fd) {
    auto found = std::find_if(raw_found_.begin(), raw_found_.end(),
                              [fd](const auto& f) { return f.first == fd; });
    if (found == raw_found_.end()) return 0;
    const termios settings = found->second;
    raw_found_.erase(found);
    return retry([&] { return ::tcsetattr(fd, TCSANOW, &settings); });
}

int PosixFiles::set_blocking(int fd) {
    int flags = retry([&] { return ::fcntl(fd, F_GETFL); });
    if (flags < 0 || !(flags & O_NONBLOCK)) return flags < 0 ? flags : 0;
    return retry([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
}

int PosixFiles::sync_dir(const std::string& path) {
    int fd = open_file(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return fd;
    int r = retry([&] { return ::fsync(fd); });
    ::close(fd);
    return r;
}

int PosixFiles::list_dir(const std::string& path, std::vector<std::string>& names) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return -errno;
    int result = 0;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) result = -errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return result;
}

int PosixFiles::current_dir(std::string& out) {
    std::vector<char> buf(256);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            out = buf.data();
            return 0;
        }
        if (errno != ERANGE) return -errno;
        buf.resize(buf.size() * 2);
    }
}

int PosixFiles::lock(int fd, off_t start, off_t len, LockKind kind) {
    struct flock l {};
    l.l_type = kind == LockKind::Unlock ? F_UNLCK : kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = len;
    // l_pid stays 0, as open-file-description locks require.
    return retry([&] { return ::fcntl(fd, F_OFD_SETLKW, &l); });
}

int PosixFiles::reserve(int fd, off_t start, off_t len) {
    return retry([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, len); });
}

// ---- Clock and Process

void PosixClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void PosixProcess::exit(int status) {
    ::_exit(status);
}

void claim_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lower ones are taken by now, so this is fd. Should /dev/null be missing, the
        // stream stays closed: open() above keeps files off it all the same.
        int null_fd =
            retry([&] { return ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

// ---- The critical section

void PosixCriticalSection::enter() {
    if (depth_++ == 0) hold_.emplace();
}

void PosixCriticalSection::leave() {
    if (depth_ > 0 && --depth_ == 0) hold_.reset();
}

void PosixCriticalSection::release_all() {
    release_held_signals();
    hold_.reset(); // already released: its end does nothing more
    depth_ = 0;
}

Platform real_platform() {
    static PosixTerminal terminal;
    static PosixInput input;
    static PosixShell shell;
    static PosixFiles files;
    static PosixCriticalSection critical;
    static PosixClock clock;
    static PosixProcess process;
    return {&terminal, &input, &shell, &files, &critical, &clock, &process};
}

} // namespace plat
