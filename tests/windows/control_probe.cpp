// Run in a console of its own by the Windows unit tests (win32_console_test.cpp): the stop keys
// raised with GenerateConsoleCtrlEvent and taken by the console control handler, which puts
// the stop into the console's input queue; none while a command runs, since the keys are the
// command's then. Prints one line per case. Ctrl-Break, which no terminal can type, is raised
// too where the system can.
#include <cstdio>
#include <windows.h>

#include "platform/windows/console.hpp"
#include "platform/windows/control.hpp"
#include "platform/windows/keys.hpp"

#include "key_records.hpp"

namespace {

void report(plat::Win32ConsoleKeys& keys, const char* what, DWORD event) {
    if (!::GenerateConsoleCtrlEvent(event, 0)) {
        std::printf("%s: not raised (error %lu)\r\n", what, ::GetLastError());
        return;
    }
    // The handler runs on a thread of its own: give it the time to. (A stop that never comes
    // can only be told by waiting.)
    ::WaitForSingleObject(::GetStdHandle(STD_INPUT_HANDLE), 3000);
    ::Sleep(100);
    const char* got = "none";
    if (keys.key_waiting()) got = keys.next_key() == plat::StopKey ? "stop" : "another key";
    std::printf("%s: %s\r\n", what, got);
}

} // namespace

int main() {
    if (!wintest::use_console_input()) return 1;
    plat::win32::install_control_handler();
    plat::Win32ConsoleKeys keys;
    if (!keys.start()) {
        std::printf("no console\r\n");
        return 1;
    }
    report(keys, "ctrl-break", CTRL_BREAK_EVENT);
    report(keys, "ctrl-c", CTRL_C_EVENT);
    plat::win32::set_command_running(true);
    report(keys, "ctrl-c during a command", CTRL_C_EVENT);
    plat::win32::set_command_running(false);
    keys.restore();
    std::printf("alive\r\n");
    std::fflush(stdout);
    return 0;
}
