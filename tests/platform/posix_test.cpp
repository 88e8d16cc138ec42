// The real platform layer against real pipes, pseudo-terminals and child processes. Anything
// that installs signal handlers or ends by a signal runs in a forked child, so the test
// process keeps its own handlers.
#include <gtest/gtest.h>
#include <linux/fs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/backend.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/input.hpp"
#include "platform/posix/process.hpp"
#include "platform/posix/shell.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/terminal.hpp"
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
// mode, the listing's mode (signals and output processing back, nothing echoed, CR kept, no
// flush on Ctrl-C) and the plain line mode (echo as found); each one goes back to the
// settings found first.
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
         ISIG | NOFLSH, ICANON | ECHO | IEXTEN, false, true},
        {"line", [](plat::PosixTerminal& t) { return t.enter_line_mode(); }, ICANON | ISIG, ECHO,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // The line mode switches on what it needs, and leaves echo as it was found.
        termios odd = pty.settings();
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
// ends.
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
        return 0;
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

// Ctrl-C as a key (plain line mode, where the terminal turns it into SIGINT) ends the wait for
// input, also when it came while the program was busy before the wait; and once it is no key,
// one that came too late for any wait ends nothing.
TEST(PosixInput, InterruptAsAKeyEndsTheWaitWheneverItCame) {
    Pipe p;
    pid_t pid = start_child([&] {
        plat::install_signal_handlers();
        ::dup2(p.read, STDIN_FILENO);
        plat::PosixInput input;
        plat::interrupt_as_key(true);

        ::raise(SIGINT); // before the wait
        plat::ReadResult r = input.read_byte(LongWaitMs);
        if (r.status != ReadStatus::Byte || r.byte != 3) return 1;

        pthread_t waiter = ::pthread_self();
        std::thread later([waiter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(waiter, SIGINT);
        });
        r = input.read_byte(LongWaitMs); // during the wait
        later.join();
        if (r.status != ReadStatus::Byte || r.byte != 3) return 2;

        ::raise(SIGINT);
        plat::interrupt_as_key(false);
        return 0;
    });
    int status = wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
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
            for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
            // Those the C library keeps for itself (the first real-time signals of Linux, from
            // 32) refuse signal(), but a parent that starts the tests may leave them ignored
            // (make does), which would hide a start that ignores them in the command. Set
            // directly: a zeroed kernel sigaction is SIG_DFL with no flags in any layout.
            for (int sig = 32; sig < SIGRTMIN; ++sig) {
                unsigned long dfl[8] = {};
                ::syscall(SYS_rt_sigaction, sig, dfl, nullptr, (NSIG - 1) / 8);
            }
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

using plat::FileAccess;
using plat::FileError;
using plat::FileHandle;
using plat::FileKind;
using plat::FileStatus;

class PosixFilesTest : public ::testing::Test {
  protected:
    support::TempDir temp;
    std::string dir = temp.path();
    plat::PosixFiles files;

    // Opens an existing name; the handle, closed at the end of the test.
    FileHandle opened(const std::string& name, FileAccess access) {
        FileHandle h;
        EXPECT_TRUE(files.open(name, access, h).ok()) << name;
        handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (FileHandle h : handles_) files.close(h);
    }

  private:
    std::vector<FileHandle> handles_;
};

TEST_F(PosixFilesTest, ByteAccessOnARealFile) {
    const std::string path = dir + "/save.gsv";
    FileHandle h;
    ASSERT_TRUE(files.create_new(path, h).ok());
    EXPECT_GT(h.value, STDERR_FILENO);
    EXPECT_EQ(::fcntl(static_cast<int>(h.value), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ASSERT_TRUE(files.close(h).ok());

    h = opened(path, FileAccess::ReadWrite);
    EXPECT_TRUE(files.write_byte(h, 9, 0x5a).ok());
    FileKind kind{};
    EXPECT_TRUE(files.kind_of(h, kind).ok());
    EXPECT_EQ(kind, FileKind::File);
    EXPECT_EQ(std::filesystem::file_size(path), 10u);
    std::optional<std::uint8_t> b;
    EXPECT_TRUE(files.read_byte(h, 9, b).ok());
    EXPECT_EQ(b, std::optional<std::uint8_t>(0x5a));
    EXPECT_TRUE(files.read_byte(h, 10, b).ok());
    EXPECT_EQ(b, std::nullopt); // past the end
    EXPECT_TRUE(files.read_byte(h, 0, b).ok());
    EXPECT_EQ(b, std::optional<std::uint8_t>(0));
    EXPECT_TRUE(files.sync(h).ok());
    EXPECT_TRUE(files.reserve(h, 0, 100).ok());
    EXPECT_EQ(std::filesystem::file_size(path), 10u); // reserved, not grown
    EXPECT_TRUE(files.lock(h, 0, 10, plat::LockKind::Exclusive).ok());
    EXPECT_TRUE(files.lock(h, 0, 10, plat::LockKind::Unlock).ok());
    EXPECT_TRUE(files.make_raw(h).ok()); // no line discipline: bytes pass unchanged already
    EXPECT_TRUE(files.kind_of(dir, kind).ok());
    EXPECT_EQ(kind, FileKind::Directory);
    EXPECT_TRUE(files.kind_of("/dev/null", kind).ok());
    EXPECT_EQ(kind, FileKind::CharacterDevice);
}

// The pass-through file of another program that is running: the system refuses to let it be
// written while it runs.
std::string running_program() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Makes a file that forbids writing whatever the permissions say (root is held to it too).
bool make_immutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Each condition as the system really produces it, through the calls that meet it.
TEST_F(PosixFilesTest, RefusalsBecomeTheirConditions) {
    temp.write("file", "ABC");
    temp.write("ro", "ABC");
    const FileHandle read_only = opened(dir + "/file", FileAccess::ReadOnly);
    const FileHandle write_only = opened(dir + "/file", FileAccess::WriteOnly);
    FileHandle h;
    FileKind kind{};
    std::optional<std::uint8_t> b;
    std::vector<std::string> names;
    plat::FolderName folder;
    std::string root;
    Pipe p;
    const FileHandle pipe_end{p.read};
    struct Case {
        const char* what;
        FileStatus got;
        FileError expected;
    };
    std::vector<Case> cases = {
        {"open missing", files.open(dir + "/missing", FileAccess::ReadWrite, h),
         FileError::NotFound},
        {"create in missing folder", files.create_new(dir + "/no/x", h), FileError::NotFound},
        {"open below a file", files.open(dir + "/file/x", FileAccess::ReadOnly, h),
         FileError::PathNotFound},
        {"open a folder for writing", files.open(dir, FileAccess::ReadWrite, h),
         FileError::IsDirectory},
        {"a part longer than names can be",
         files.open(dir + "/" + std::string(300, 'n'), FileAccess::ReadOnly, h),
         FileError::BadName},
        {"create a name that is there", files.create_new(dir + "/file", h), FileError::Exists},
        {"kind of missing", files.kind_of(dir + "/missing", kind), FileError::NotFound},
        {"write on a read-only handle", files.write_byte(read_only, 0, 'x'),
         FileError::WrongAccess},
        {"read on a write-only handle", files.read_byte(write_only, 0, b), FileError::WrongAccess},
        {"shared lock on a write-only handle", files.lock(write_only, 0, 1, plat::LockKind::Shared),
         FileError::WrongAccess},
        {"sync a pipe", files.sync(pipe_end), FileError::NotSupported},
        {"reserve in a pipe", files.reserve(FileHandle{p.write}, 0, 10), FileError::NotSupported},
        {"reserve on a read-only handle", files.reserve(read_only, 0, 10), FileError::WrongAccess},
        {"list missing", files.list_folder(dir + "/missing", names), FileError::NotFound},
        {"a drive's folder", files.current_folder('C', folder), FileError::DeviceUnavailable},
        {"a drive's root", files.root_of('a', root), FileError::DeviceUnavailable},
        {"sync missing folder", files.sync_folder(dir + "/missing"), FileError::NotFound},
        {"sync a file as folder", files.sync_folder(dir + "/file"), FileError::PathNotFound},
        {"a running program opened for writing",
         files.open(running_program(), FileAccess::ReadWrite, h), FileError::Conflict},
        {"close a handle that is none", files.close(FileHandle{}), FileError::WrongAccess},
    };
    if (FileHandle full; files.open("/dev/full", FileAccess::WriteOnly, full).ok()) {
        cases.push_back({"write to a full medium", files.write_byte(full, plat::NextByte, 'x'),
                         FileError::MediumFull});
        files.close(full);
    }
    if (::geteuid() != 0) {
        ::chmod((dir + "/ro").c_str(), 0444);
        cases.push_back({"a read-only file for writing",
                         files.open(dir + "/ro", FileAccess::ReadWrite, h),
                         FileError::AccessRefused});
    } else if (make_immutable(dir + "/ro", true)) {
        cases.push_back({"an immutable file for writing",
                         files.open(dir + "/ro", FileAccess::ReadWrite, h),
                         FileError::NotPermitted});
        make_immutable(dir + "/ro", false);
    } else {
        std::cout << "[ skip ] a file that may not be written: running as root on a file "
                     "system without immutable files\n";
    }
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(c.got.error()), static_cast<int>(c.expected)) << c.what;
}

TEST_F(PosixFilesTest, ListFolderAndCurrentFolder) {
    for (const char* n : {"a.gsv", "B.GSV", ".hidden"}) temp.write(n, "");
    std::vector<std::string> names;
    ASSERT_TRUE(files.list_folder(dir, names).ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B.GSV", "a.gsv"}));

    // A working folder longer than the first buffer that current_folder tries.
    std::string deep = dir;
    std::vector<std::string> parts;
    for (int i = 0; i < 8; ++i) {
        parts.push_back(std::string(60, static_cast<char>('a' + i)));
        deep += "/" + parts.back();
        ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0);
    }
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    plat::FolderName got;
    FileStatus r = files.current_folder(std::nullopt, got);
    const std::string real = std::filesystem::current_path().string();
    std::filesystem::current_path(saved);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(got.root, "/");
    std::string joined;
    for (const auto& part : got.parts) joined += "/" + part;
    EXPECT_EQ(joined, real);
    std::string root;
    EXPECT_TRUE(files.root_of(std::nullopt, root).ok());
    EXPECT_EQ(root, "/");
}

// Settings found first are the ones put back, by the close of the handle.
TEST(PosixFiles, MakeRawOnATerminalAndCloseBack) {
    Pty pty;
    const termios before = pty.settings();
    plat::PosixFiles files;
    FileHandle h;
    ASSERT_TRUE(files.open(::ttyname(pty.slave), FileAccess::ReadWrite, h).ok());
    EXPECT_NE(::fcntl(static_cast<int>(h.value), F_GETFL) & O_NONBLOCK, 0); // opened not waiting
    EXPECT_TRUE(files.make_raw(h).ok());
    EXPECT_TRUE(files.make_raw(h).ok());
    EXPECT_EQ(::fcntl(static_cast<int>(h.value), F_GETFL) & O_NONBLOCK, 0); // reads wait
    termios t = pty.settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_TRUE(files.close(h).ok());
    EXPECT_TRUE(same_mode(pty.settings(), before));
    // A handle closed once has nothing to put back when its descriptor number comes again.
    ASSERT_TRUE(files.open(::ttyname(pty.slave), FileAccess::ReadWrite, h).ok());
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &t), 0);
    EXPECT_TRUE(files.close(h).ok());
    EXPECT_TRUE(same_mode(pty.settings(), t));
}

// A signal that interrupts a read is no failure: the read is made again, and gets its byte.
TEST(PosixFiles, AnInterruptedReadIsMadeAgain) {
    Pty pty;
    plat::PosixFiles files;
    FileHandle h;
    ASSERT_TRUE(files.open(::ttyname(pty.slave), FileAccess::ReadWrite, h).ok());
    ASSERT_TRUE(files.make_raw(h).ok());
    static std::atomic<int> caught{0};
    struct sigaction act {
    }, before{};
    act.sa_handler = [](int) { ++caught; };
    sigemptyset(&act.sa_mask); // no SA_RESTART: the read itself sees EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &act, &before), 0);
    caught = 0;
    const pthread_t reader = ::pthread_self();
    std::thread pest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(pty.master, "k", 1), 1);
    });
    std::optional<std::uint8_t> b;
    FileStatus s = files.read_byte(h, plat::NextByte, b);
    pest.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(b, std::optional<std::uint8_t>('k'));
    EXPECT_EQ(caught, 1);
    files.close(h);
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
            FileHandle early;
            ::unlink(path.c_str());
            if (!files.create_new(path, early).ok() || early.value <= STDERR_FILENO) return 1;
            for (int fd : closed)
                if (::fcntl(fd, F_GETFD) >= 0) return 2;
            if (!files.sync_folder(dir).ok()) return 3;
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
            FileHandle later;
            if (!files.open(path, FileAccess::ReadWrite, later).ok() ||
                later.value <= STDERR_FILENO)
                return 5;
            return 0;
        });
        int status = wait_child(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
