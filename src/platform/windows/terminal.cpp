/*
 * Measures the console window and switches modes through the keyboard's console.
 */
#include "platform/windows/terminal.hpp"

#include <windows.h>

#include "platform/windows/control.hpp"

namespace plat {

TermSize Win32Terminal::size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
    // The window's edges are inclusive: rows 0 to 24 make 25.
    return {info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1};
}

bool Win32Terminal::enter_raw() {
    // The stop keys leave the command before keys are read raw.
    win32::set_command_running(false);
    return keyboard_.console().raw_mode();
}

void Win32Terminal::enter_command_mode() {
    keyboard_.console().command_mode();
}

void Win32Terminal::restore_mode() {
    keyboard_.console().restore();
}

} // namespace plat
