// The real platform on a POSIX system. main() reaches it through real_platform(); the layer's
// own tests build these classes directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <string>
#include <string_view>
#include <termios.h>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix_keyboard.hpp"
#include "platform/posix_terminal.hpp"
#include "platform/signals.hpp"

namespace plat {

class PosixShell : public Shell {
  public:
    explicit PosixShell(std::string interpreter = "/bin/sh");
    SpawnStatus run(const std::string& command,
                    const std::function<void(std::string_view)>& on_output,
                    const std::function<void()>& on_pause) override;
    // The output comes through a pipe.
    bool writes_to_screen() const override { return false; }

  private:
    std::string interpreter_;
};

class PosixFiles : public Files {
  public:
    int open(const std::string& path, int flags, mode_t mode) override;
    ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override;
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override;
    ssize_t read(int fd, void* buf, std::size_t n) override;
    ssize_t write(int fd, const void* buf, std::size_t n) override;
    int fdatasync(int fd) override;
    int close(int fd) override;
    int fstat(int fd, struct stat* st) override;
    int stat(const std::string& path, struct stat* st) override;
    int make_raw(int fd) override;
    int restore_raw(int fd) override;
    int set_blocking(int fd) override;
    int sync_dir(const std::string& path) override;
    int list_dir(const std::string& path, std::vector<std::string>& names) override;
    int current_dir(std::string& out) override;
    int lock(int fd, off_t start, off_t len, LockKind kind) override;
    int reserve(int fd, off_t start, off_t len) override;

  private:
    // The settings that make_raw found, by descriptor; dropped when it is closed.
    std::vector<std::pair<int, termios>> raw_found_;
};

// Every blockable signal held while a group lives (HoldSignals).
class PosixCriticalSection : public CriticalSection {
  public:
    void enter() override;
    void leave() override;
    void release_all() override;

  private:
    std::optional<HoldSignals> hold_;
    int depth_ = 0;
};

class PosixClock : public Clock {
  public:
    void sleep_ms(int ms) override;
};

class PosixProcess : public Process {
  public:
    [[noreturn]] void exit(int status) override;
};

} // namespace plat
