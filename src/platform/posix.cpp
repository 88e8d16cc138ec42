#include "platform/posix.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/byte_keyboard.hpp"
#include "platform/posix_calls.hpp"
#include "platform/signals.hpp"
#include "platform/vt_screen.hpp"

extern char** environ;

namespace plat {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

SpawnStatus spawn_failure(int err) {
    return err == ENOMEM || err == EAGAIN ? SpawnStatus::NoMemory : SpawnStatus::CannotStart;
}

} // namespace

// ---- Shell

PosixShell::PosixShell(std::string interpreter) : interpreter_(std::move(interpreter)) {}

namespace {

// The program's environment for the command, with COLUMNS=80: the listing is laid out for the
// 80 columns of the screen whatever the terminal is.
std::vector<std::string> command_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COLUMNS=", 8) != 0) env.emplace_back(*e);
    env.emplace_back("COLUMNS=80");
    return env;
}

// Ctrl-C typed while the command runs stops the command, not the editor (as system(3) does);
// the command itself gets both signals at their defaults.
struct IgnoreInterrupts {
    struct sigaction old_int {
    }, old_quit{};
    IgnoreInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &old_int);
        ::sigaction(SIGQUIT, &ignore, &old_quit);
    }
    ~IgnoreInterrupts() {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;
};

// Starts `interpreter -c command` with its standard output and error on `out`; 0 or an errno.
int spawn_command(const std::string& interpreter, const std::string& command, int out, pid_t& pid) {
    std::vector<std::string> env_strings = command_environment();
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "sh", arg1 = "-c", arg2 = command;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (int err = ::posix_spawn_file_actions_init(&actions)) return err;
    posix_spawnattr_t attr;
    if (int err = ::posix_spawnattr_init(&attr)) {
        ::posix_spawn_file_actions_destroy(&actions);
        return err;
    }
    int err = ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (!err) err = ::posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    // The command gets no signal held back, and the signals the program ignores (SIGXFSZ,
    // SIGPIPE, and SIGINT and SIGQUIT while it waits) back at their default.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGXFSZ, SIGPIPE, SIGINT, SIGQUIT}) sigaddset(&defaults, sig);
    if (!err) err = ::posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = ::posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!err)
        err = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!err) err = ::posix_spawn(&pid, interpreter.c_str(), &actions, &attr, argv, envp.data());
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return err;
}

// Hands the command's output on until it ends, and says when to show it: when it pauses, and at
// least every ShowEveryMs while it keeps coming.
void pass_output(int from_child, const std::function<void(std::string_view)>& on_output,
                 const std::function<void()>& on_pause, int show_every_ms) {
    // A listing arrives in many small writes; showing each would redraw the screen once per
    // chunk. Output counts as paused when nothing more comes within PauseMs.
    constexpr int PauseMs = 10;
    // Left uninitialised: only the pages a read fills become resident, and a pipe hands over
    // a few kilobytes at a time.
    constexpr std::size_t BufSize = 16 * 1024;
    auto buf = std::make_unique_for_overwrite<char[]>(BufSize);
    bool unshown = false;
    long long unshown_since = 0; // when the oldest output not yet shown came
    for (;;) {
        int wait = -1;
        if (unshown) {
            long long due = unshown_since + show_every_ms - monotonic_ms();
            wait = static_cast<int>(std::clamp<long long>(due, 0, PauseMs));
        }
        pollfd p{from_child, POLLIN, 0};
        int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n > 0) {
            ssize_t r = ::read(from_child, buf.get(), BufSize);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            on_output(std::string_view(buf.get(), static_cast<std::size_t>(r)));
            if (!unshown) unshown_since = monotonic_ms();
            unshown = true;
            if (monotonic_ms() - unshown_since < show_every_ms) continue;
        }
        on_pause();
        unshown = false;
    }
}

} // namespace

SpawnStatus PosixShell::run(const std::string& command,
                            const std::function<void(std::string_view)>& on_output,
                            const std::function<void()>& on_pause) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return spawn_failure(errno);
    Fd from_child(ends[0]);
    Fd to_parent(ends[1]);
    // With standard output or error closed, the pipe may land on fd 1 or 2, where the dup2
    // below would keep close-on-exec and the child would lose its output.
    if (to_parent.get() <= STDERR_FILENO) {
        int moved = ::fcntl(to_parent.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return spawn_failure(errno);
        to_parent.reset(moved);
    }

    IgnoreInterrupts ignore_interrupts;
    pid_t pid = -1;
    if (int err = spawn_command(interpreter_, command, to_parent.get(), pid))
        return spawn_failure(err);
    to_parent.reset();

    // Waits for the child however this ends, also when on_output throws.
    struct Reaper {
        pid_t pid;
        Fd& pipe;
        ~Reaper() {
            pipe.reset(); // a child still writing gets EPIPE instead of blocking
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    } reaper{pid, from_child};
    pass_output(from_child.get(), on_output, on_pause, ShowEveryMs);
    return SpawnStatus::Ran;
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
