/*
 * Passes the critical section, sleeping and exit straight to Win32 calls.
 */
#include "platform/windows/process.hpp"

#include <windows.h>

#include "platform/windows/control.hpp"

namespace plat {

void Win32CriticalSection::enter() {
    win32::enter_critical();
}
void Win32CriticalSection::leave() {
    win32::leave_critical();
}

void Win32Clock::sleep_ms(int ms) {
    // Cast to DWORD, -1 would be INFINITE and never wake.
    if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

void Win32Process::exit(int status) {
    ::ExitProcess(static_cast<UINT>(status));
}

} // namespace plat
