/*
 * Follows one child until it is reaped; a stored exit status marks that point and turns later
 * calls into no-ops. A poll wakeup reaps nothing, so check must follow it. Destruction kills and
 * reaps a child still running.
 */
#include "child_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {
// Without a pidfd the wait falls back to looking again this often.
constexpr int FallbackLookMs = 20;
} // namespace

ChildWatch::ChildWatch(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
}

ChildWatch::~ChildWatch() {
    if (!reaped()) kill_group();
    if (pidfd_ >= 0) ::close(pidfd_);
}

int ChildWatch::add_to_poll(std::vector<pollfd>& fds, int timeout_ms) const {
    if (reaped()) return timeout_ms;
    if (pidfd_ >= 0) {
        fds.push_back({pidfd_, POLLIN, 0});
        return timeout_ms;
    }
    // Nothing wakes the poll here, so 300 ms becomes 20, while 5 stays 5.
    return std::min(timeout_ms, FallbackLookMs);
}

bool ChildWatch::check() {
    if (reaped()) return true;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid_) status_ = ExitStatus::from_wait_status(status);
    return reaped();
}

void ChildWatch::kill_group() {
    // Once reaped, the pid may be reused, and a signal could hit an unrelated process.
    if (reaped()) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid_) status_ = ExitStatus::from_wait_status(status);
}

} // namespace e2e
