// Small helpers that the POSIX layer's own files share. Inside the POSIX layer only.
#pragma once

#include <cerrno>
#include <ctime>

namespace plat {

// Retries a call that a signal interrupted; the other failures come back as -errno.
template <typename Call> auto retry(Call call) {
    for (;;) {
        auto r = call();
        if (r >= 0) return r;
        if (errno != EINTR) return static_cast<decltype(r)>(-errno);
    }
}

inline long long monotonic_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace plat
