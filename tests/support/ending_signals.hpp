// The signals whose default action ends a process (besides the crash signals), by name, for
// the tables of the signal tests.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace support {

struct NamedSignal {
    std::string name;
    int sig;
};

inline std::vector<NamedSignal> terminating_signals() {
    std::vector<NamedSignal> all = {
        {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGXCPU", SIGXCPU}, {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},
        {"SIGSYS", SIGSYS},   {"SIGTRAP", SIGTRAP},     {"SIGSTKFLT", SIGSTKFLT},
    };
    // The C library keeps the first few real-time signals for itself; SIGRTMIN is past them.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        all.push_back({"SIGRTMIN_" + std::to_string(sig - SIGRTMIN), sig});
    return all;
}

} // namespace support
