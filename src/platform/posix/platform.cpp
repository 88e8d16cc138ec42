#include "platform/posix/platform.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/backend.hpp"
#include "platform/posix/calls.hpp"
#include "platform/posix/signals.hpp"
#include "platform/vt/byte_keyboard.hpp"
#include "platform/vt/screen.hpp"

namespace plat {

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

Platform real_platform() {
    static PosixTerminal terminal;
    static PosixInput input;
    static ByteKeyboard keyboard(input);
    static VtScreen screen(terminal);
    static PosixShell shell;
    static PosixFiles files;
    static PosixCriticalSection critical;
    static PosixClock clock;
    static PosixProcess process;
    return {&terminal, &keyboard, &screen, &shell, &files, &critical, &clock, &process};
}

} // namespace plat
