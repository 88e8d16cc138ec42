// The small system services on a POSIX system: the edit's critical section (the signals held),
// time, and the process's end.
#pragma once

#include "platform/platform.hpp"
#include "platform/posix/signals.hpp"

namespace plat {

// Every blockable signal held while a group lives (hold_signals).
class PosixCriticalSection : public CriticalSection {
  public:
    void enter() override { hold_signals(); }
    void leave() override { end_signal_hold(); }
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
