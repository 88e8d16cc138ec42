// The real platform layer against real pipes, pseudo-terminals and child processes. Anything
// that installs signal handlers or ends by a signal runs in a forked child, so the test
// process keeps its own handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/posix.hpp"
#include "platform/signals.hpp"
#include "support/ending_signals.hpp"
#include "support/pipe.hpp"
#include "support/temp_dir.hpp"

namespace {

using plat::ReadStatus;

constexpr int LongWaitMs = 20000; // only ever waited out when something is wrong

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        ::close(slave);
    }
    termios settings() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
};

using support::Pipe;

// Puts fd in place of one of the standard streams for the life of the object.
class Redirect {
  public:
    Redirect(int fd, int target) : target_(target), saved_(::dup(target)) { ::dup2(fd, target); }
    ~Redirect() {
        ::dup2(saved_, target_);
        ::close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

  private:
    int target_;
    int saved_;
};

// Runs body in a forked child, which ends with body's result as its exit status.
pid_t start_child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        int status = 100;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return pid;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string read_until_eof(int fd) {
    std::string all;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0)
            all.append(buf, static_cast<std::size_t>(r));
        else if (r < 0 && errno == EINTR)
            continue;
        else
            return all;
    }
}

// What a pseudo-terminal's master side has received, read until want shows up.
std::string read_master(int master, const std::string& want) {
    std::string got;
    while (got.find(want) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, LongWaitMs) <= 0) break;
        char buf[256];
        ssize_t r = ::read(master, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// ---- Terminal

TEST(PosixTerminal, RawModeAndBackAgain) {
    Pty pty;
    const termios before = pty.settings();
    ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pseudo-terminal starts in line mode";
    Redirect in(pty.slave, STDIN_FILENO);
    plat::PosixTerminal term;
    EXPECT_TRUE(term.stdin_is_tty());

    for (int round = 0; round < 2; ++round) { // run_command goes back and forth like this
        ASSERT_TRUE(term.enter_raw());
        termios raw = pty.settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
        // Standard output is not this terminal: its output processing stays.
        EXPECT_EQ(raw.c_oflag & OPOST, before.c_oflag & OPOST);
        EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(raw.c_cc[VMIN], 1);
        EXPECT_EQ(raw.c_cc[VTIME], 0);

        term.restore_mode();
        EXPECT_TRUE(same_mode(pty.settings(), before)) << "round " << round;
    }
}

// The modes the program sets, with standard input and output both on the terminal: raw
// mode, the listing's mode (signals and output processing back, nothing echoed, CR kept) and
// the plain line mode; each one goes back to the settings found first.
TEST(PosixTerminal, ModesWithStandardOutputOnTheTerminal) {
    struct Case {
        const char* name;
        bool (*enter)(plat::PosixTerminal&);
        tcflag_t lflag_on, lflag_off;
        bool icrnl, opost;
    };
    const Case cases[] = {
        {"raw", [](plat::PosixTerminal& t) { return t.enter_raw(); }, 0,
         ICANON | ECHO | ISIG | IEXTEN, false, false},
        {"listing",
         [](plat::PosixTerminal& t) {
             if (!t.enter_raw()) return false;
             t.enter_command_mode();
             return true;
         },
         ISIG, ICANON | ECHO | IEXTEN, false, true},
        {"line", [](plat::PosixTerminal& t) { return t.enter_line_mode(); }, ICANON | ECHO | ISIG,
         0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        termios odd = pty.settings(); // the line mode switches on what it needs
        odd.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        odd.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &odd), 0);
        const termios before = pty.settings();
        termios during{}, after{};
        bool entered = false;
        {
            Redirect in(pty.slave, STDIN_FILENO);
            Redirect out(pty.slave, STDOUT_FILENO);
            plat::PosixTerminal term;
            entered = c.enter(term);
            during = pty.settings();
            term.restore_mode();
            after = pty.settings();
        }
        ASSERT_TRUE(entered);
        EXPECT_EQ(during.c_lflag & c.lflag_on, c.lflag_on);
        EXPECT_EQ(during.c_lflag & c.lflag_off, 0u);
        EXPECT_EQ((during.c_iflag & ICRNL) != 0, c.icrnl);
        EXPECT_EQ((during.c_oflag & OPOST) != 0, c.opost);
        EXPECT_TRUE(same_mode(after, before));
    }
}

// Enter typed before raw mode was first set reached the queue as LF (ICRNL); it is read as
// the CR it was typed as. An LF typed afterwards (Ctrl-J) stays LF.
TEST(PosixTerminal, EnterTypedAheadOfRawModeStaysEnter) {
    Pty pty;
    ASSERT_EQ(::write(pty.master, "s.gsv\r1\r", 8), 8);
    // Typed ahead means taken in by the terminal already: the pseudo-terminal hands bytes to
    // its line discipline a moment after the write.
    int waiting = 0;
    for (int i = 0; i < 2000 && waiting < 8; ++i) {
        if (::ioctl(pty.slave, FIONREAD, &waiting) != 0) waiting = 0;
        if (waiting < 8) ::usleep(500);
    }
    ASSERT_EQ(waiting, 8);
    Redirect in(pty.slave, STDIN_FILENO);
    plat::PosixTerminal term;
    plat::PosixInput input;
    ASSERT_TRUE(term.enter_raw());
    std::string got;
    for (int i = 0; i < 8; ++i) {
        plat::ReadResult r = input.read_byte(LongWaitMs);
        if (r.status != ReadStatus::Byte) break;
        got += static_cast<char>(r.byte);
    }
    ASSERT_EQ(::write(pty.master, "\n", 1), 1);
    plat::ReadResult later = input.read_byte(LongWaitMs);
    term.restore_mode();
    EXPECT_EQ(got, "s.gsv\r1\r");
    EXPECT_EQ(later.byte, '\n');
}

// A reader that has gone ends nothing (SIGPIPE is ignored): the writes fail, and the program
// goes on.
TEST(PosixTerminal, GoneReaderIsNoEnd) {
    Pipe p;
    p.close_read();
    pid_t pid = start_child([&] {
        plat::install_signal_handlers();
        ::dup2(p.write, STDOUT_FILENO);
        plat::PosixTerminal term;
        term.write_out("first");
        term.write_out("second");
        return 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixTerminal, NoRawModeWithoutTerminal) {
    Pipe p;
    Redirect in(p.read, STDIN_FILENO);
    plat::PosixTerminal term;
    EXPECT_FALSE(term.stdin_is_tty());
    EXPECT_FALSE(term.enter_raw());
    term.restore_mode(); // nothing saved: nothing to do, and no crash
}

TEST(PosixTerminal, SizeFromStdoutThenStdinElseDefault) {
    Pty out_pty, in_pty;
    Pipe p;
    pid_t pid = start_child([&] {
        auto set = [](int fd, unsigned short rows, unsigned short cols) {
            winsize ws{rows, cols, 0, 0};
            ::ioctl(fd, TIOCSWINSZ, &ws);
        };
        // The size is asked once, and again after a window change: a fresh terminal each.
        auto is = [&](int rows, int cols) {
            plat::TermSize s = plat::PosixTerminal().size();
            return s.rows == rows && s.cols == cols;
        };
        set(out_pty.slave, 30, 100);
        set(in_pty.slave, 40, 120);
        ::dup2(in_pty.slave, STDIN_FILENO);
        ::dup2(out_pty.slave, STDOUT_FILENO);
        if (!is(30, 100)) return 1;
        set(out_pty.slave, 0, 0); // unknown on stdout: ask stdin's terminal
        if (!is(40, 120)) return 2;
        ::dup2(p.write, STDOUT_FILENO);
        ::dup2(p.read, STDIN_FILENO);
        if (!is(25, 80)) return 3;
        return 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixTerminal, SizeIsAskedAgainOnlyAfterAWindowChange) {
    Pty pty;
    pid_t pid = start_child([&] {
        plat::install_signal_handlers();
        auto set = [&](unsigned short rows, unsigned short cols) {
            winsize ws{rows, cols, 0, 0};
            ::ioctl(pty.slave, TIOCSWINSZ, &ws);
        };
        ::dup2(pty.slave, STDIN_FILENO);
        ::dup2(pty.slave, STDOUT_FILENO);
        plat::PosixTerminal term;
        plat::PosixInput input;
        set(30, 100);
        if (term.size().rows != 30) return 1;
        set(50, 90);
        if (term.size().rows != 30) return 2; // no window change seen yet
        ::raise(SIGWINCH);
        if (input.read_byte(0).status != plat::ReadStatus::Resized) return 3;
        plat::TermSize now = term.size();
        return now.rows == 50 && now.cols == 90 ? 0 : 4;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Writes interrupted by signals (SIGWINCH has no SA_RESTART) still send every byte.
TEST(PosixTerminal, WriteOutSendsAllThroughInterruptions) {
    Pipe p;
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    pid_t pid = start_child([&] {
        plat::install_signal_handlers();
        ::dup2(p.write, STDOUT_FILENO);
        ::close(p.read);
        std::atomic<bool> done{false};
        pthread_t writer = ::pthread_self();
        std::thread pest([&] {
            while (!done) {
                ::pthread_kill(writer, SIGWINCH);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        plat::PosixTerminal term;
        term.write_out(big);
        done = true;
        pest.join();
        return 0;
    });
    p.close_write();
    std::string got = read_until_eof(p.read);
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
}

// ---- Signals

// Every signal that ends the process by default, and every crash signal.
std::vector<support::NamedSignal> ending_signals() {
    std::vector<support::NamedSignal> all = support::terminating_signals();
    all.insert(all.end(), {{"SIGSEGV", SIGSEGV},
                           {"SIGBUS", SIGBUS},
                           {"SIGFPE", SIGFPE},
                           {"SIGILL", SIGILL},
                           {"SIGABRT", SIGABRT}});
    return all;
}

// Each ending signal, sent while the terminal is raw, puts the terminal back (settings and
// reset sequence) and then ends the process by that very signal.
TEST(PosixSignals, EndingSignalRestoresTerminalAndEndsBySignal) {
    for (const support::NamedSignal& named : ending_signals()) {
        SCOPED_TRACE(named.name);
        const int sig = named.sig;
        Pty pty;
        const termios before = pty.settings();
        pid_t pid = start_child([&] {
            ::dup2(pty.slave, STDIN_FILENO);
            ::dup2(pty.slave, STDOUT_FILENO);
            plat::install_signal_handlers();
            plat::PosixTerminal term;
            term.set_reset_sequence("\x1b[0m<reset>");
            if (!term.enter_raw()) return 1;
            ::raise(sig);
            return 2;
        });
        int status = wait_child(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(same_mode(pty.settings(), before));
        EXPECT_NE(read_master(pty.master, "<reset>").find("\x1b[0m<reset>"), std::string::npos);
    }
}

// A signal that comes during a hold ends the program only when the outermost hold ends.
TEST(PosixSignals, HoldDelaysEndingSignalsToOutermostEnd) {
    std::vector<support::NamedSignal> held = support::terminating_signals();
    held.insert(held.end(), {{"SIGABRT", SIGABRT}});
    for (const support::NamedSignal& named : held) {
        SCOPED_TRACE(named.name);
        const int sig = named.sig;
        Pipe p;
        pid_t pid = start_child([&] {
            ::close(p.read);
            plat::install_signal_handlers();
            {
                plat::HoldSignals outer;
                {
                    plat::HoldSignals inner;
                    ::kill(::getpid(), sig);
                    ::write(p.write, "a", 1);
                }
                ::write(p.write, "b", 1);
            }
            ::write(p.write, "c", 1);
            return 0;
        });
        p.close_write();
        EXPECT_EQ(read_until_eof(p.read), "ab");
        int status = wait_child(pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}

// A stop that comes during a hold (an edit's writes) stops the program only when the hold
// ends, and the program goes on after the continue.
TEST(PosixSignals, StopWaitsForTheEndOfTheHold) {
    Pipe p;
    pid_t pid = start_child([&] {
        ::close(p.read);
        ::setpgid(0, 0); // a process group of its own, with its parent outside: it can stop
        plat::install_signal_handlers();
        {
            plat::HoldSignals hold;
            ::kill(::getpid(), SIGTSTP);
            ::write(p.write, "a", 1);
        }
        ::write(p.write, "b", 1);
        return 0;
    });
    p.close_write();
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    // Stopped, the program has written what the hold covered, and nothing after it.
    pollfd ready{p.read, POLLIN, 0};
    char first = 0;
    if (::poll(&ready, 1, LongWaitMs) == 1) {
        EXPECT_EQ(::read(p.read, &first, 1), 1);
    }
    EXPECT_EQ(first, 'a') << "the hold was cut by the stop";
    ::kill(pid, SIGCONT);
    EXPECT_EQ(read_until_eof(p.read), "b");
    status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The hold, on the real process mask: every signal the system lets a process block, but
// those a faulting instruction raises (blocked, they would end the process past the handler
// that puts the terminal back). The mask found before comes back after.
TEST(PosixSignals, HoldBlocksEverySignalButTheFaults) {
    pid_t pid = start_child([] {
        plat::install_signal_handlers();
        sigset_t before, during, after, one;
        sigemptyset(&one);
        sigaddset(&one, SIGUSR2); // something already blocked stays so
        ::sigprocmask(SIG_BLOCK, &one, nullptr);
        ::sigprocmask(SIG_BLOCK, nullptr, &before);
        {
            plat::HoldSignals hold;
            ::sigprocmask(SIG_BLOCK, nullptr, &during);
        }
        ::sigprocmask(SIG_BLOCK, nullptr, &after);
        for (int sig = 1; sig <= SIGRTMAX; ++sig) {
            // Never blockable, or kept by the C library for its threads (32 and 33).
            if (sig == SIGKILL || sig == SIGSTOP || (sig > SIGSYS && sig < SIGRTMIN)) continue;
            const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
            if (sigismember(&during, sig) == fault) return 100 + sig;
            if (sigismember(&after, sig) != sigismember(&before, sig)) return 200 + sig;
        }
        return 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int r = WEXITSTATUS(status);
    EXPECT_EQ(r, 0) << (r >= 200 ? "after the hold: " : "during the hold: ")
                    << ::strsignal(r >= 200 ? r - 200 : r - 100);
}

// The platform's critical section is the hold: nested groups keep it until the outermost
// ends, and release_all ends every group at once.
TEST(PosixSignals, CriticalSectionHoldsUntilTheOutermostGroupEnds) {
    pid_t pid = start_child([] {
        plat::install_signal_handlers();
        auto held = [] {
            sigset_t now;
            ::sigprocmask(SIG_BLOCK, nullptr, &now);
            return sigismember(&now, SIGTERM) == 1;
        };
        plat::PosixCriticalSection critical;
        critical.enter();
        critical.enter();
        critical.leave();
        if (!held()) return 1;
        critical.leave();
        if (held()) return 2;
        critical.enter();
        critical.enter();
        critical.release_all();
        if (held()) return 3;
        critical.leave(); // a group that the release ended already
        critical.enter();
        if (!held()) return 4;
        critical.leave();
        return held() ? 5 : 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal ignored by whoever started the program stays ignored: it neither ends the program
// nor gets a handler.
TEST(PosixSignals, SignalIgnoredAtStartStaysIgnored) {
    for (const support::NamedSignal& named : support::terminating_signals()) {
        SCOPED_TRACE(named.name);
        const int sig = named.sig;
        pid_t pid = start_child([sig] {
            ::signal(sig, SIG_IGN);
            plat::install_signal_handlers();
            ::raise(sig);
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            return now.sa_handler == SIG_IGN ? 0 : 1;
        });
        int status = wait_child(pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// ---- Input

TEST(PosixInput, TimeoutByteAndEndOnAPipe) {
    Pipe p;
    Redirect in(p.read, STDIN_FILENO);
    plat::PosixInput input;

    EXPECT_FALSE(input.byte_waiting());
    EXPECT_EQ(input.read_byte(0).status, ReadStatus::Timeout);
    EXPECT_EQ(input.read_byte(20).status, ReadStatus::Timeout);

    ASSERT_EQ(::write(p.write, "A\xff", 2), 2);
    EXPECT_TRUE(input.byte_waiting());
    input.discard_typeahead(); // not a terminal: the bytes stay
    plat::ReadResult r = input.read_byte(-1);
    EXPECT_EQ(r.status, ReadStatus::Byte);
    EXPECT_EQ(r.byte, 'A');
    r = input.read_byte(LongWaitMs);
    EXPECT_EQ(r.status, ReadStatus::Byte);
    EXPECT_EQ(r.byte, 0xff);

    p.close_write();
    EXPECT_EQ(input.read_byte(LongWaitMs).status, ReadStatus::End);
    EXPECT_EQ(input.read_byte(-1).status, ReadStatus::End);
}

TEST(PosixInput, DiscardTypeaheadEmptiesTheTerminalQueue) {
    Pty pty;
    Redirect in(pty.slave, STDIN_FILENO);
    plat::PosixTerminal term;
    plat::PosixInput input;
    ASSERT_TRUE(term.enter_raw());
    ASSERT_EQ(::write(pty.master, "abc", 3), 3);
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, LongWaitMs), 1);
    EXPECT_TRUE(input.byte_waiting());
    input.discard_typeahead();
    EXPECT_FALSE(input.byte_waiting());
    EXPECT_EQ(input.read_byte(0).status, ReadStatus::Timeout);
    term.restore_mode();
}

TEST(PosixInput, HungUpTerminalEnds) {
    Pty pty;
    Redirect in(pty.slave, STDIN_FILENO);
    ::close(pty.master);
    pty.master = -1;
    plat::PosixInput input;
    EXPECT_EQ(input.read_byte(LongWaitMs).status, ReadStatus::End);
}

// A window change ends a wait with Resized, also one that came just before the wait; bytes
// already there come first.
TEST(PosixInput, WindowChangeEndsTheWait) {
    Pipe p;
    pid_t pid = start_child([&] {
        plat::install_signal_handlers();
        ::dup2(p.read, STDIN_FILENO);
        plat::PosixInput input;

        ::raise(SIGWINCH);
        if (input.read_byte(LongWaitMs).status != ReadStatus::Resized) return 1;
        if (plat::take_resize()) return 2; // consumed by the read

        pthread_t waiter = ::pthread_self();
        std::thread later([waiter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(waiter, SIGWINCH);
        });
        plat::ReadResult r = input.read_byte(LongWaitMs);
        later.join();
        if (r.status != ReadStatus::Resized) return 3;

        if (::write(p.write, "x", 1) != 1) return 4;
        ::raise(SIGWINCH);
        r = input.read_byte(LongWaitMs);
        if (r.status != ReadStatus::Byte || r.byte != 'x') return 5;
        if (input.read_byte(LongWaitMs).status != ReadStatus::Resized) return 6;
        return 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Shell

struct ShellRun {
    plat::SpawnStatus status;
    std::string output;
    int chunks = 0;
    std::vector<std::string> shown; // the output so far at each pause
};

ShellRun run_shell(plat::Shell& shell, const std::string& command) {
    ShellRun r{};
    r.status = shell.run(
        command,
        [&](std::string_view bytes) {
            r.output += bytes;
            ++r.chunks;
        },
        [&] { r.shown.push_back(r.output); });
    return r;
}

TEST(PosixShell, MergesOutputAndErrorsAndSetsColumns) {
    ::setenv("COLUMNS", "5", 1);
    ::setenv("VEROEDIT_PROBE", "kept", 1);
    plat::PosixShell shell;
    ShellRun r = run_shell(shell, "printf '%s|%s\\n' \"$COLUMNS\" \"$VEROEDIT_PROBE\"; "
                                  "echo oops >&2; exit 3");
    ::unsetenv("COLUMNS");
    ::unsetenv("VEROEDIT_PROBE");
    EXPECT_EQ(r.status, plat::SpawnStatus::Ran);
    EXPECT_EQ(r.output, "80|kept\noops\n");
}

TEST(PosixShell, LongOutputArrivesWhole) {
    plat::PosixShell shell;
    ShellRun r = run_shell(shell, "i=0; while [ $i -lt 3000 ]; do "
                                  "echo 0123456789012345678901234567890123456789; "
                                  "i=$((i+1)); done");
    EXPECT_EQ(r.status, plat::SpawnStatus::Ran);
    EXPECT_EQ(r.output.size(), 3000u * 41);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 3000);
}

// Output that stops coming is handed over to be shown while the command still runs.
TEST(PosixShell, PauseInTheOutputIsReported) {
    plat::PosixShell shell;
    ShellRun r = run_shell(shell, "printf first; sleep 0.3; printf second");
    EXPECT_EQ(r.status, plat::SpawnStatus::Ran);
    EXPECT_EQ(r.output, "firstsecond");
    ASSERT_FALSE(r.shown.empty());
    EXPECT_EQ(r.shown.front(), "first");
}

TEST(PosixShell, InterpreterThatCannotStart) {
    for (const char* path : {"/nonexistent/sh", "/"}) {
        SCOPED_TRACE(path);
        plat::PosixShell shell(path);
        ShellRun r = run_shell(shell, "echo hello");
        EXPECT_EQ(r.status, plat::SpawnStatus::CannotStart);
        EXPECT_EQ(r.chunks, 0);
    }
}

// The command starts with no signal blocked and with the signals ignored that whoever started
// the program ignored, and no more, whatever the program changed (it ignores SIGPIPE and
// SIGXFSZ, and SIGINT and SIGQUIT while the command runs, and holds SIGWINCH back).
TEST(PosixShell, CommandStartsWithTheSignalsItWouldHaveHad) {
    // Each line of /proc/self/status that starts with `key`.
    auto status_line = [](const std::string& status, const std::string& key) {
        std::size_t at = status.find("\n" + key);
        return at == std::string::npos ? std::string()
                                       : status.substr(at + 1, status.find('\n', at + 1) - at);
    };
    const std::vector<std::vector<int>> cases = {{}, {SIGHUP, SIGINT}};
    for (const std::vector<int>& ignored_at_start : cases) {
        SCOPED_TRACE(ignored_at_start.size());
        Pipe result;
        pid_t pid = start_child([&] {
            // Those the C library keeps for itself cannot be set, and stay as the test found them.
            for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
            for (int sig : ignored_at_start) ::signal(sig, SIG_IGN);
            int own = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
            std::string expected =
                "SigBlk:\t0000000000000000\n" + status_line(read_until_eof(own), "SigIgn:");
            ::close(own);
            plat::install_signal_handlers();
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, SIGWINCH);
            sigaddset(&held, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &held, nullptr);
            // bash, as dash clears its signal mask at start and would hide the one it got.
            plat::PosixShell shell("/bin/bash");
            ShellRun r = run_shell(shell, "exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
            if (r.status != plat::SpawnStatus::Ran) return 1;
            std::string both = expected + "|" + r.output;
            return ::write(result.write, both.data(), both.size()) ==
                           static_cast<ssize_t>(both.size())
                       ? 0
                       : 2;
        });
        int status = wait_child(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        result.close_write();
        std::string both = read_until_eof(result.read);
        std::size_t bar = both.find('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ(both.substr(bar + 1), both.substr(0, bar));
    }
}

TEST(PosixShell, NoFreeDescriptorCannotStart) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to report anything";
#endif
    pid_t pid = start_child([] {
        rlimit few{16, 16};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 1;
        while (::dup(STDERR_FILENO) >= 0) {
        }
        plat::PosixShell shell;
        ShellRun r = run_shell(shell, "true");
        return r.status == plat::SpawnStatus::CannotStart ? 0 : 2;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Files

class PosixFilesTest : public ::testing::Test {
  protected:
    support::TempDir temp;
    std::string dir = temp.path();
    plat::PosixFiles files;
};

TEST_F(PosixFilesTest, ByteAccessOnARealFile) {
    const std::string path = dir + "/save.gsv";
    int fd = files.open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    unsigned char b = 0x5a;
    EXPECT_EQ(files.pwrite(fd, &b, 1, 9), 1);
    struct stat st {};
    EXPECT_EQ(files.fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 10);
    b = 0;
    EXPECT_EQ(files.pread(fd, &b, 1, 9), 1);
    EXPECT_EQ(b, 0x5a);
    EXPECT_EQ(files.pread(fd, &b, 1, 10), 0); // past the end
    EXPECT_EQ(files.write(fd, "xy", 2), 2);
    EXPECT_EQ(files.fdatasync(fd), 0);
    EXPECT_EQ(files.stat(path, &st), 0);
    EXPECT_EQ(files.close(fd), 0);
}

TEST_F(PosixFilesTest, FailuresComeBackAsNegativeErrno) {
    struct stat st {};
    std::vector<std::string> names;
    char c;
    int ro = files.open(dir + "/ro", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(ro, 0);
    Pipe p;
    struct Case {
        const char* what;
        long got;
        int err;
    } cases[] = {
        {"open missing", files.open(dir + "/missing", O_RDWR, 0), ENOENT},
        {"open in missing folder", files.open(dir + "/no/x", O_RDWR | O_CREAT, 0666), ENOENT},
        {"open folder for writing", files.open(dir, O_RDWR, 0), EISDIR},
        {"stat missing", files.stat(dir + "/missing", &st), ENOENT},
        {"pwrite read-only", files.pwrite(ro, "x", 1, 0), EBADF},
        {"pread on pipe", files.pread(p.read, &c, 1, 0), ESPIPE},
        {"fdatasync on pipe", files.fdatasync(p.read), EINVAL},
        {"make_raw on file", files.make_raw(ro), ENOTTY},
        {"list missing", files.list_dir(dir + "/missing", names), ENOENT},
        {"fstat bad fd", files.fstat(-1, &st), EBADF},
        {"close bad fd", files.close(-1), EBADF},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, -k.err) << k.what;
    files.close(ro);
}

TEST_F(PosixFilesTest, ListDirAndCurrentDir) {
    for (const char* n : {"a.gsv", "B.GSV", ".hidden"})
        ::close(::creat((dir + "/" + n).c_str(), 0666));
    std::vector<std::string> names;
    ASSERT_EQ(files.list_dir(dir, names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.GSV", "a.gsv"}));

    // A working folder longer than the first buffer that current_dir tries.
    std::string deep = dir;
    for (int i = 0; i < 8; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0);
    }
    char* saved = ::getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    std::string got;
    int r = files.current_dir(got);
    char* real = ::getcwd(nullptr, 0);
    ::chdir(saved);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, real);
    std::free(real);
    std::free(saved);
}

TEST(PosixFiles, MakeRawOnATerminalAndBack) {
    Pty pty;
    const termios before = pty.settings();
    plat::PosixFiles files;
    EXPECT_EQ(files.make_raw(pty.slave), 0);
    EXPECT_EQ(files.make_raw(pty.slave), 0); // the settings found first are the ones kept
    termios t = pty.settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(files.restore_raw(pty.slave), 0);
    EXPECT_TRUE(same_mode(pty.settings(), before));
    // Nothing left to put back, neither after a restore nor for a descriptor closed since.
    ASSERT_EQ(files.make_raw(pty.slave), 0);
    int again = ::dup(pty.slave);
    ASSERT_EQ(files.make_raw(again), 0);
    EXPECT_EQ(files.close(again), 0);
    ASSERT_EQ(::dup2(pty.slave, again), again);
    const termios raw = pty.settings();
    EXPECT_EQ(files.restore_raw(again), 0);
    EXPECT_TRUE(same_mode(pty.settings(), raw));
    ::close(again);
}

// A FIFO opened without waiting for a writer gets back to blocking reads.
TEST_F(PosixFilesTest, SetBlockingClearsNonBlocking) {
    const std::string fifo = dir + "/f";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    int fd = files.open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(files.set_blocking(fd), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(files.set_blocking(fd), 0); // already blocking
    files.close(fd);
    EXPECT_EQ(files.set_blocking(-1), -EBADF);
}

TEST_F(PosixFilesTest, SyncDirOpensTheFolderOnly) {
    ::close(::creat((dir + "/file").c_str(), 0666));
    EXPECT_EQ(files.sync_dir(dir), 0);
    EXPECT_EQ(files.sync_dir(dir + "/missing"), -ENOENT);
    EXPECT_EQ(files.sync_dir(dir + "/file"), -ENOTDIR);
}

// Started with standard streams closed, the program takes /dev/null for each (input for
// reading, the others for writing), and no file it opens becomes one of them.
TEST_F(PosixFilesTest, StandardDescriptorsAreNeverAFile) {
    const std::string path = dir + "/save.gsv";
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    for (const auto& closed : closings) {
        SCOPED_TRACE("closed: " + ::testing::PrintToString(closed));
        pid_t pid = start_child([&] {
            struct stat found[3]{};
            for (int fd : {0, 1, 2}) ::fstat(fd, &found[fd]);
            for (int fd : closed) ::close(fd);
            // Opened with the streams still closed: above them all the same, and they stay
            // closed.
            int early = files.open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (early <= STDERR_FILENO) return 1;
            for (int fd : closed)
                if (::fcntl(fd, F_GETFD) >= 0) return 2;
            if (files.sync_dir(dir) != 0) return 3;
            files.close(early);

            plat::claim_standard_streams();
            struct stat null_st {};
            if (::stat("/dev/null", &null_st) != 0) return 4;
            for (int fd : {0, 1, 2}) {
                const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                struct stat st {};
                if (::fstat(fd, &st) != 0) return 10 + fd;
                if (!was_closed) { // left as it was
                    if (st.st_dev != found[fd].st_dev || st.st_ino != found[fd].st_ino)
                        return 20 + fd;
                    continue;
                }
                if (!S_ISCHR(st.st_mode) || st.st_rdev != null_st.st_rdev) return 30 + fd;
                const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                if (access != (fd == 0 ? O_RDONLY : O_WRONLY)) return 40 + fd;
            }
            int later = files.open(path, O_RDWR | O_CLOEXEC, 0);
            if (later <= STDERR_FILENO) return 5;
            return 0;
        });
        int status = wait_child(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
