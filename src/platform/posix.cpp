/*
 * Turns the file, clock, process and critical-section interfaces into system calls and assembles
 * the platform the program runs on. File calls give zero or a positive result on success and a
 * negative errno on failure, with interrupted calls mostly repeated by retry. The descriptors'
 * terminal settings are the state kept between file calls: make_raw saves them, restore_raw puts
 * them back and close forgets them. The critical section keeps a nesting depth beside one signal
 * hold.
 */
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

#include "platform/byte_keyboard.hpp"
#include "platform/posix_calls.hpp"
#include "platform/signals.hpp"
#include "platform/vt_screen.hpp"

namespace plat {

namespace {

// A descriptor of the standard streams' range is moved above it: a program started with one
// of them closed would otherwise take the file for that stream, and write its log into it.
int above_standard_streams(int fd, int flags) {
    // A negative value is already -errno from retry and passes through unchanged.
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    // The duplicate is the lowest free descriptor from 3 up. Close-on-exec belongs to the
    // descriptor, not the open file, so it must be asked for again.
    int moved = ::fcntl(fd, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return moved >= 0 ? moved : -err;
}

int open_file(const std::string& path, int flags, mode_t mode) {
    int fd = retry([&] { return ::open(path.c_str(), flags, mode); });
    return above_standard_streams(fd, flags);
}

} // namespace

// ---- Files

int PosixFiles::open(const std::string& path, int flags, mode_t mode) {
    return open_file(path, flags, mode);
}

// The count may be less than n, and 0 means end of file; only interruptions are retried here, so
// the caller handles short reads.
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
    // The system reuses descriptor numbers: a leftover entry would hand this file's settings to
    // the next one opened under the same number.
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
    // Only the first call saves: a second one would find the terminal already raw and lose the
    // original settings.
    if (found == raw_found_.end()) raw_found_.emplace_back(fd, t);
    ::cfmakeraw(&t);
    return retry([&] { return ::tcsetattr(fd, TCSANOW, &t); });
}

int PosixFiles::restore_raw(int fd) {
    auto found = std::find_if(raw_found_.begin(), raw_found_.end(),
                              [fd](const auto& f) { return f.first == fd; });
    if (found == raw_found_.end()) return 0;
    // Copied out because the erase invalidates found.
    const termios settings = found->second;
    raw_found_.erase(found);
    return retry([&] { return ::tcsetattr(fd, TCSANOW, &settings); });
}

int PosixFiles::set_blocking(int fd) {
    int flags = retry([&] { return ::fcntl(fd, F_GETFL); });
    // The flag is cleared on the open file itself, so duplicates of the descriptor become blocking
    // too.
    if (flags < 0 || !(flags & O_NONBLOCK)) return flags < 0 ? flags : 0;
    return retry([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
}

int PosixFiles::sync_dir(const std::string& path) {
    int fd = open_file(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return fd;
    // Syncing the folder makes its entries durable, such as a newly created name, which syncing
    // the file alone need not do.
    int r = retry([&] { return ::fsync(fd); });
    ::close(fd);
    return r;
}

// Names are appended to what the vector holds, and those read before a failure stay in it.
int PosixFiles::list_dir(const std::string& path, std::vector<std::string>& names) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return -errno;
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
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
        // ERANGE means the buffer is too small: it grows from 256 to 512, 1024 and so on until the
        // path fits.
        if (errno != ERANGE) return -errno;
        buf.resize(buf.size() * 2);
    }
}

// Waits until conflicting locks are gone, even across signals. A len of 0 reaches to the end of
// the file, however far it grows.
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
    // Allocates the blocks but leaves the file's reported size as it was.
    return retry([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, len); });
}

// ---- Clock and Process

void PosixClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    // For example, 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a
    // full second or more.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep writes the remaining time back into left, so the next round sleeps only
    // the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Ends at once: no static destructors, atexit handlers or stdio flushing run.
void PosixProcess::exit(int status) {
    ::_exit(status);
}

void claim_standard_streams() {
    // Ascending order matters, as open returns the lowest free descriptor.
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
    // Only the outermost enter takes the hold; after two enters, the first leave brings depth_ to
    // 1 and the second releases.
    if (depth_++ == 0) hold_.emplace();
}

void PosixCriticalSection::leave() {
    // The check for zero lets a group that ends after release_all leave harmlessly, without a
    // negative depth.
    if (depth_ > 0 && --depth_ == 0) hold_.reset();
}

void PosixCriticalSection::release_all() {
    release_held_signals();
    hold_.reset(); // already released: its end does nothing more
    depth_ = 0;
}

Platform real_platform() {
    // Built on the first call and kept for the program's life, so the returned pointers stay
    // valid. The input and terminal come before the keyboard and screen that refer to them.
    static PosixTerminal terminal;
    static PosixInput input;
    static ByteKeyboard keyboard(input);
    static VtScreen screen(terminal);
    static PosixShell shell;
    static PosixFiles files;
    static PosixCriticalSection critical;
    static PosixClock clock;
    static PosixProcess process;
    // The order must match Platform's fields; charset is left out and stays nullptr, meaning
    // UTF-8.
    return {&terminal, &keyboard, &screen, &shell, &files, &critical, &clock, &process};
}

} // namespace plat
