// Running a program with redirected standard streams, and what is common to every child
// that the end-to-end tests start.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// Long enough for a loaded machine under the sanitizers; only there so that a broken program
// fails the test instead of hanging it.
inline constexpr std::chrono::milliseconds DefaultDeadline{10000};

struct ExitStatus {
    bool exited = false; // ended by exit(); otherwise by a signal
    int code = 0;        // the exit code when exited, else the signal number

    static ExitStatus from_wait_status(int status);
    bool is_exit(int c) const { return exited && code == c; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);

// What a child gets besides its arguments.
struct ChildSetup {
    std::vector<std::string> argv; // argv[0] is the program's path
    std::string cwd;               // empty: the test's own working folder
    std::vector<std::string> env;  // "NAME=value", replacing an inherited NAME
    std::vector<std::string> unset_env;
    std::vector<int> closed; // descriptors the child starts without (0, 1, 2: a closed stream)
};

// The environment for a child: the test's own, minus unset_env and the names that env sets,
// plus env.
std::vector<std::string> child_environment(const ChildSetup& setup);

// argv/envp arrays for execve, prepared before fork so the child only calls
// async-signal-safe functions.
struct ExecImage {
    explicit ExecImage(const ChildSetup& setup, std::vector<std::string> environment);
    std::vector<std::string> args, envs;
    std::vector<char*> argv, envp;
    std::string cwd;
    std::vector<int> closed;
};

// In a freshly forked child: default signal dispositions and an empty signal mask (an
// ignored SIGPIPE would otherwise survive exec), chdir, the descriptors of `closed` closed,
// execve. Never returns; on failure
// it writes a line to standard error and exits with 127.
[[noreturn]] void exec_child(const ExecImage& image);

enum class StdinFrom {
    Pipe, // the input is written into a pipe, which is then closed
    File, // the input is a regular (unlinked) temporary file
};

// An unlinked temporary file holding the bytes, positioned at its start (close-on-exec).
int input_file(const std::string& bytes);

struct RunOptions {
    ChildSetup child;
    std::string input;
    StdinFrom stdin_from = StdinFrom::Pipe;
    std::chrono::milliseconds deadline = DefaultDeadline;
};

struct RunResult {
    std::optional<ExitStatus> status; // empty when the deadline ran out and it was killed
    std::string out, err;
};
std::ostream& operator<<(std::ostream& os, const RunResult& r);

// Runs the child in a new session (no controlling terminal), standard output and error each
// into a pipe, and waits for it to end and both pipes to close.
RunResult run_redirected(const RunOptions& options);

} // namespace e2e
