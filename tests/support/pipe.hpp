// A pipe whose ends close with it (close-on-exec, so a child started with exec keeps only the
// ends it was given): the one pipe helper of every kind of test.
#pragma once

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace support {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

} // namespace support
