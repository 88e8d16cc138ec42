// Waiting for one child without busy polling: a pidfd where the kernel has them.
#pragma once

#include <optional>
#include <poll.h>
#include <sys/types.h>
#include <vector>

#include "process.hpp"

namespace e2e {

class ChildWatch {
  public:
    // pid leads its own process group (it called setsid).
    explicit ChildWatch(pid_t pid);
    ~ChildWatch(); // kills the group when the child has not ended
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    pid_t pid() const { return pid_; }
    // Adds what tells that the child ended to a poll set; returns the timeout to use (capped
    // where only repeated looks can tell).
    int add_to_poll(std::vector<pollfd>& fds, int timeout_ms) const;
    // Reaps the child if it has ended; true once reaped.
    bool check();
    bool reaped() const { return status_.has_value(); }
    ExitStatus status() const { return *status_; }
    // SIGKILL to the child's process group, then reaps it.
    void kill_group();

  private:
    pid_t pid_;
    int pidfd_ = -1;
    std::optional<ExitStatus> status_;
};

} // namespace e2e
