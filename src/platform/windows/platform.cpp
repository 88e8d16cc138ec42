#include "platform/windows/platform.hpp"

#include <windows.h>

#include "platform/backend.hpp"
#include "platform/windows/control.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/process.hpp"
#include "platform/windows/shell.hpp"

namespace plat {

namespace {

struct Win32Platform {
    Win32Keyboard keyboard;
    Win32Terminal terminal{keyboard};
    Win32Screen screen;
    Win32Shell shell{&screen};
    Win32Files files;
    Win32CriticalSection critical;
    Win32Clock clock;
    Win32Process process;
};

Win32Platform& the_platform() {
    static Win32Platform p;
    return p;
}

// The console window is closing: its modes and the cursor go back before the process ends.
void put_console_back() {
    the_platform().screen.restore();
    the_platform().keyboard.console().restore();
}

} // namespace

TermSize Win32Terminal::size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
    return {info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1};
}

bool Win32Terminal::enter_raw() {
    win32::set_command_running(false);
    return keyboard_.console().raw_mode();
}

void Win32Terminal::enter_command_mode() {
    keyboard_.console().command_mode();
}

void Win32Terminal::restore_mode() {
    keyboard_.console().restore();
}

Platform real_platform() {
    Win32Platform& p = the_platform();
    return {&p.terminal, &p.keyboard, &p.screen, &p.shell,
            &p.files,    &p.critical, &p.clock,  &p.process};
}

void claim_standard_streams() {
    // A program started with no standard stream at all gets NUL for it, so that nothing the
    // program opens later is taken for one.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = ::GetStdHandle(which);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        HANDLE null =
            ::CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
    }
}

// Windows has no signals: the console control handler takes their part (the stop keys, the
// window's closing).
void install_signal_handlers() {
    win32::on_forced_end(put_console_back);
    win32::install_control_handler();
}

void use_locale_charset() {
    use_cp437_streams();
}

} // namespace plat
