// The real platform on Windows: each interface's backend, made once, and what the entry does
// at start (the standard streams claimed, the control handler, the console's character set).
#include <windows.h>

#include "platform/backend.hpp"
#include "platform/windows/control.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/process.hpp"
#include "platform/windows/shell.hpp"
#include "platform/windows/terminal.hpp"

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

Platform real_platform() {
    Win32Platform& p = the_platform();
    return {&p.terminal, &p.keyboard, &p.screen,  &p.shell, &p.files,
            &p.critical, &p.clock,    &p.process, nullptr};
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
