/*
 * Sleeps through signals, and exits without running atexit handlers or static destructors.
 */
#include "platform/posix/process.hpp"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace plat {

void PosixClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal leaves the unslept time in left, so the retry sleeps only that.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void PosixProcess::exit(int status) {
    ::_exit(status);
}

} // namespace plat
