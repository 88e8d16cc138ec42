/*
 * Starts child programs for the tests and, in run_redirected, carries one through a whole run. The
 * argument arrays, the merged environment and any input file are made before fork; the child then
 * rewires its standard streams and goes through exec_child, which ends in execve or in exit status
 * 127. The parent gives up its copies of the child's pipe ends, and a single poll loop writes the
 * input, collects both outputs and watches for the child's end until the deadline. The result has
 * a status only if the child was reaped by then.
 */
#include "process.hpp"

#include "child_watch.hpp"
#include "support/pipe.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

ExitStatus ExitStatus::from_wait_status(int status) {
    // For example, exit 3 becomes {true, 3} and death by SIGTERM {false, 15}; a status that is
    // neither gives {false, 0}.
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
    if (s.exited) return os << "exit status " << s.code;
    return os << "killed by signal " << s.code << " (" << ::strsignal(s.code) << ")";
}

std::vector<std::string> child_environment(const ChildSetup& setup) {
    // An entry without '=' counts as a name in full, because substr then takes the whole string.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> dropped = setup.unset_env;
    for (const auto& e : setup.env) dropped.push_back(name_of(e));
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // Names are compared whole, so dropping TERM leaves TERMINFO alone.
        if (std::find(dropped.begin(), dropped.end(), name_of(entry)) == dropped.end())
            out.push_back(entry);
    }
    // Appended unfiltered: a name in both unset_env and env ends up set.
    out.insert(out.end(), setup.env.begin(), setup.env.end());
    return out;
}

ExecImage::ExecImage(const ChildSetup& setup, std::vector<std::string> environment)
    : args(setup.argv), envs(std::move(environment)), cwd(setup.cwd), closed(setup.closed) {
    if (args.empty()) throw std::invalid_argument("a child needs a program");
    // The pointers lead into this object's own strings, so args and envs must not change
    // afterwards, and a copy of the image would still point into the original.
    for (auto& a : args) argv.push_back(a.data());
    // execve takes no count; the null pointer is what ends each array.
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
}

namespace {

void write_stderr(const char* a, const char* b) {
    // Only async-signal-safe calls here: this runs between fork and exec.
    ssize_t ignored = ::write(STDERR_FILENO, a, std::strlen(a));
    ignored = ::write(STDERR_FILENO, b, std::strlen(b));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

} // namespace

void exec_child(const ExecImage& image) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // The result is ignored: the kernel refuses SIGKILL and SIGSTOP, whose action cannot be
    // changed anyway.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Comes before the closing loop, so the message can still reach standard error. A relative
    // argv[0] is looked up from the new folder, and execve does not search PATH.
    if (!image.cwd.empty() && ::chdir(image.cwd.c_str()) != 0) {
        write_stderr("e2e harness: cannot enter ", image.cwd.c_str());
        ::_exit(127);
    }
    // The callers have already put the redirected streams on 0, 1 and 2, so closing one of these
    // here takes away the new stream, not the inherited one.
    for (int fd : image.closed) ::close(fd);
    ::execve(image.argv[0], image.argv.data(), image.envp.data());
    // Standard error may be among the closed ones; the exit status still tells.
    write_stderr("e2e harness: cannot start ", image.argv[0]);
    ::_exit(127);
}

int input_file(const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkostemp replaces the X's in place, which is why the name
    // is a writable string.
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/veroedit-e2e-in-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("mkostemp failed");
    ::unlink(name.c_str());
    std::size_t done = 0;
    // A write may take just part of the bytes, so each round goes on from what is done.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write the input file");
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    // The caller owns the descriptor. The copy that dup2 makes for the child is without
    // close-on-exec and so survives execve.
    return fd;
}

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    if (r.status)
        os << *r.status;
    else
        os << "still running at the deadline (killed)";
    return os << "\n--- stdout (" << r.out.size() << " bytes) ---\n"
              << r.out << "\n--- stderr ---\n"
              << r.err << "\n---";
}

namespace {

using support::Pipe;

// Does one read, after poll has reported the descriptor. At the end of the stream or on an error
// it closes fd and sets the caller's variable to -1, which the loop in run_redirected takes as
// finished.
bool drain(int& fd, std::string& into) {
    std::array<char, 65536> buf;
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
        into.append(buf.data(), static_cast<std::size_t>(n));
        return true;
    }
    // Nothing was lost: the stream stays open and the next poll reports it again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ::close(fd);
    fd = -1;
    return false;
}

} // namespace

RunResult run_redirected(const RunOptions& options) {
    // A child that stops reading its input must not take the test process down with it.
    ::signal(SIGPIPE, SIG_IGN);
    ExecImage image(options.child, child_environment(options.child));
    Pipe out, err;
    std::optional<Pipe> in;
    int in_file = -1;
    if (options.stdin_from == StdinFrom::Pipe)
        in.emplace();
    else
        in_file = input_file(options.input);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        ::dup2(in ? in->read : in_file, STDIN_FILENO);
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        exec_child(image);
    }
    if (in_file >= 0) ::close(in_file);
    // While the parent held a write end, the reads would not see the end of the stream and the
    // loop would run to the deadline.
    out.close_write();
    err.close_write();
    if (in) {
        // Without this the parent itself would count as a reader, and writing to a child that has
        // gone would fill the pipe instead of failing with EPIPE.
        in->close_read();
        ::fcntl(in->write, F_SETFL, ::fcntl(in->write, F_GETFL) | O_NONBLOCK);
        // The loop closes the pipe after a write; with nothing to write it is closed here, so that
        // the child sees the end of its input.
        if (options.input.empty()) in->close_write();
    }

    ChildWatch child(pid);
    RunResult result;
    std::size_t written = 0;
    auto end = std::chrono::steady_clock::now() + options.deadline;
    // The child's end alone is not enough: output may still be in the pipes, or a process it
    // started may hold them open.
    while (out.read >= 0 || err.read >= 0 || !child.reaped()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The cast cuts off fractions, so less than a millisecond left counts as the deadline.
        if (left.count() <= 0) break;
        // Built anew each round, because finished streams have turned to -1.
        std::vector<pollfd> fds;
        if (out.read >= 0) fds.push_back({out.read, POLLIN, 0});
        if (err.read >= 0) fds.push_back({err.read, POLLIN, 0});
        if (in && in->write >= 0) fds.push_back({in->write, POLLOUT, 0});
        int timeout = child.add_to_poll(fds, static_cast<int>(left.count()));
        // After EINTR the revents are still 0, so the round handles no stream and the time left is
        // worked out again.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            throw std::runtime_error("poll failed");
        for (const auto& p : fds) {
            // POLLHUP counts as well as POLLIN: the read then returns what is left and, in the
            // end, the end of the stream.
            if (p.revents == 0) continue;
            if (p.fd == out.read) drain(out.read, result.out);
            if (p.fd == err.read) drain(err.read, result.err);
            if (in && p.fd == in->write) {
                ssize_t n = ::write(in->write, options.input.data() + written,
                                    options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // EPIPE: the child stopped reading; what it did not take is not its input.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
                    in->close_write();
            }
        }
        child.check();
    }
    // The status stays empty, while the output gathered so far is kept.
    if (!child.reaped()) {
        child.kill_group();
        return result;
    }
    result.status = child.status();
    return result;
}

} // namespace e2e
