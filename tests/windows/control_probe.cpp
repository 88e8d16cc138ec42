// Run by the tests under Wine in a pseudo-terminal (tests/wine), where the process has a
// console: the stop keys raised with GenerateConsoleCtrlEvent and taken by the console control
// handler; ignored while a command runs, since the keys are the command's then. Prints one
// line per case. Ctrl-Break, which no terminal can type, is raised too where the system can.
#include <cstdio>
#include <windows.h>

#include "platform/windows/control.hpp"

namespace {

void report(const char* what, DWORD event) {
    if (!::GenerateConsoleCtrlEvent(event, 0)) {
        std::printf("%s: not raised (error %lu)\r\n", what, ::GetLastError());
        return;
    }
    // The handler runs on a thread of its own: give it the time to.
    ::WaitForSingleObject(static_cast<HANDLE>(plat::win32::stop_event()), 3000);
    ::Sleep(100);
    std::printf("%s: %s\r\n", what, plat::win32::take_stop() ? "stop" : "none");
}

} // namespace

int main() {
    plat::win32::install_control_handler();
    report("ctrl-break", CTRL_BREAK_EVENT);
    report("ctrl-c", CTRL_C_EVENT);
    plat::win32::set_command_running(true);
    report("ctrl-c during a command", CTRL_C_EVENT);
    plat::win32::set_command_running(false);
    std::printf("alive\r\n");
    std::fflush(stdout);
    return 0;
}
