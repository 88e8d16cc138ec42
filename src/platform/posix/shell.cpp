// The listing command: `/bin/sh -c command`, its output and errors read through a pipe.
//
// The command is started with vfork and execve rather than posix_spawn: glibc's posix_spawn
// sets the two signals it keeps for itself (32 and 33) to be ignored in the child, and the exec
// keeps them ignored, so the command would start ignoring signals that whoever started the
// program did not (no spawn attribute can name them). Here the child resets only the signals
// this program changed, which install_signal_handlers keeps count of.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/calls.hpp"
#include "platform/posix/shell.hpp"
#include "platform/posix/signals.hpp"

extern char** environ;

namespace plat {

namespace {

SpawnStatus spawn_failure(int err) {
    return err == ENOMEM || err == EAGAIN ? SpawnStatus::NoMemory : SpawnStatus::CannotStart;
}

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

bool is_c_locale(const char* name) {
    return *name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// The program's environment for the command, with COLUMNS=80: the listing is laid out for the
// 80 columns of the screen whatever the terminal is. In the C and POSIX locales the program
// reads names as UTF-8 (charset.cpp), where ls would show each byte above 127 as '?': the
// listing's character type is the C locale's UTF-8 form there (a system without one leaves ls
// in the C locale, as before).
std::vector<char*> command_environment() {
    static char columns[] = "COLUMNS=80";
    static char all_utf8[] = "LC_ALL=C.UTF-8";
    static char ctype_utf8[] = "LC_CTYPE=C.UTF-8";
    const char* all = std::getenv("LC_ALL");
    const char* ctype = std::getenv("LC_CTYPE");
    const char* lang = std::getenv("LANG");
    const bool all_set = all && *all;
    const char* in_force = all_set ? all : ctype && *ctype ? ctype : lang ? lang : "";
    char* utf8 = nullptr;
    if (is_c_locale(in_force)) utf8 = all_set ? all_utf8 : ctype_utf8;
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "COLUMNS=", 8) == 0) continue;
        if (utf8 && std::strncmp(*e, utf8, std::strchr(utf8, '=') + 1 - utf8) == 0) continue;
        env.push_back(*e);
    }
    env.push_back(columns);
    if (utf8) env.push_back(utf8);
    env.push_back(nullptr);
    return env;
}

// Ctrl-C typed while the command runs stops the command, not the editor (as system(3) does);
// the command gets both back as they were before (at their defaults, or ignored when whoever
// started the program ignored them).
struct IgnoreInterrupts {
    struct sigaction old_int {
    }, old_quit{};
    static struct sigaction ignored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return ignore;
    }
    IgnoreInterrupts() {
        const struct sigaction ignore = ignored();
        ::sigaction(SIGINT, &ignore, &old_int);
        ::sigaction(SIGQUIT, &ignore, &old_quit);
    }
    ~IgnoreInterrupts() {
        // A Ctrl-C for the command stays pending where the program blocks SIGINT (plain line
        // mode takes it as a key): ignoring it once more drops it, before the handler is back.
        const struct sigaction ignore = ignored();
        ::sigaction(SIGINT, &ignore, nullptr);
        ::sigaction(SIGQUIT, &ignore, nullptr);
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

    // The signals the command gets at their defaults: those the program changed, and these
    // two unless they were ignored before.
    sigset_t command_defaults() const {
        sigset_t s = changed_signals();
        sigdelset(&s, SIGINT);
        sigdelset(&s, SIGQUIT);
        if (old_int.sa_handler != SIG_IGN) sigaddset(&s, SIGINT);
        if (old_quit.sa_handler != SIG_IGN) sigaddset(&s, SIGQUIT);
        return s;
    }
};

// Everything the child needs, made ready before the vfork: the child shares the parent's
// memory until its exec, so it allocates nothing and makes only async-signal-safe calls.
struct Child {
    const char* path;
    char* const* argv;
    char* const* envp;
    int out;
    const sigset_t* defaults;
    const sigset_t* mask;
    volatile int* exec_error; // seen by the parent, which vfork holds until the exec or exit
};

[[noreturn]] void become_command(const Child& c) {
    // Every signal is blocked here, so none of the program's handlers runs in the child; a
    // caught signal is set back to its default before the mask is opened for the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(c.defaults, sig) == 1) ::sigaction(sig, &dfl, nullptr);
    // `out` is above the standard streams and close-on-exec; its copies are not.
    if (::dup2(c.out, STDOUT_FILENO) >= 0 && ::dup2(c.out, STDERR_FILENO) >= 0) {
        ::sigprocmask(SIG_SETMASK, c.mask, nullptr);
        ::execve(c.path, c.argv, c.envp);
    }
    *c.exec_error = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
}

// Starts `interpreter -c command` with its standard output and error on `out`; 0 or an errno,
// also when the exec failed.
int spawn_command(const std::string& interpreter, const std::string& command, int out,
                  const sigset_t& defaults, pid_t& pid) {
    std::vector<char*> envp = command_environment();
    std::string arg0 = "sh", arg1 = "-c", arg2 = command;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    sigset_t all, none, before;
    sigfillset(&all);
    sigemptyset(&none);
    volatile int exec_error = 0;
    const Child child{interpreter.c_str(), argv, envp.data(), out, &defaults, &none, &exec_error};

    ::sigprocmask(SIG_SETMASK, &all, &before);
    pid = ::vfork();
    if (pid == 0) become_command(child);
    int err = pid < 0 ? errno : exec_error;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid > 0 && err != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    return err;
}

// Hands the command's output on until it ends, and says when to show it: when it pauses, and at
// least every ShowEveryMs while it keeps coming.
void pass_output(int from_child, const std::function<void(std::string_view)>& on_output,
                 const std::function<void()>& on_pause, int show_every_ms) {
    // A listing arrives in many small writes; showing each would redraw the screen once per
    // chunk. Output counts as paused when nothing more comes within PauseMs.
    constexpr int PauseMs = 10;
    constexpr std::size_t BufSize = 16 * 1024;
    auto buf = std::make_unique<char[]>(BufSize);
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

PosixShell::PosixShell(std::string interpreter) : interpreter_(std::move(interpreter)) {}

SpawnStatus PosixShell::run(const std::string& command,
                            const std::function<void(std::string_view)>& on_output,
                            const std::function<void()>& on_pause) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return spawn_failure(errno);
    Fd from_child(ends[0]);
    Fd to_parent(ends[1]);
    // With standard output or error closed, the pipe may land on fd 1 or 2, where the dup2
    // in the child would keep close-on-exec and the command would lose its output.
    if (to_parent.get() <= STDERR_FILENO) {
        int moved = ::fcntl(to_parent.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return spawn_failure(errno);
        to_parent.reset(moved);
    }

    IgnoreInterrupts ignore_interrupts;
    const sigset_t defaults = ignore_interrupts.command_defaults();
    pid_t pid = -1;
    if (int err = spawn_command(interpreter_, command, to_parent.get(), defaults, pid))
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

} // namespace plat
