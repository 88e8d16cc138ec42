// The small system services on Windows: time, the process's end, and the edit's critical
// section.
#pragma once

#include "platform/platform.hpp"

namespace plat {

// An edit's group of writes holds back the end that closing the console window would bring.
class Win32CriticalSection : public CriticalSection {
  public:
    void enter() override;
    void leave() override;
};

class Win32Clock : public Clock {
  public:
    void sleep_ms(int ms) override;
};

class Win32Process : public Process {
  public:
    [[noreturn]] void exit(int status) override;
};

} // namespace plat
