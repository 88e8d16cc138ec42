// The real platform on a POSIX system: each interface's backend, made once, and the standard
// streams claimed at start.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/backend.hpp"
#include "platform/posix/calls.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/input.hpp"
#include "platform/posix/process.hpp"
#include "platform/posix/shell.hpp"
#include "platform/posix/terminal.hpp"
#include "platform/vt/byte_keyboard.hpp"
#include "platform/vt/screen.hpp"

namespace plat {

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
    return {&terminal, &keyboard, &screen, &shell, &files, &critical, &clock, &process, nullptr};
}

} // namespace plat
