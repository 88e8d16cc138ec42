#include "platform/windows/control.hpp"

#include <atomic>
#include <windows.h>

namespace plat::win32 {

namespace {

// The handler runs on a thread of its own, which the system starts for each event.
struct ControlState {
    std::atomic<bool> command_running{false};
    std::atomic<int> critical_depth{0};
    HANDLE critical_ended = nullptr; // manual reset: set while no group lasts
    std::atomic<void (*)()> restore{nullptr};
};
ControlState Control;

// Ctrl-Break pressed, as a key record, which the keyboard takes for the stop key. Its
// character is none, and the key an enhanced one: a console that turns a typed Ctrl-C into an
// event (its processed input) leaves the record as it is.
INPUT_RECORD stop_record() {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = VK_CANCEL;
    r.Event.KeyEvent.uChar.UnicodeChar = 0;
    r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED | ENHANCED_KEY;
    return r;
}

} // namespace

BOOL WINAPI control_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The program goes on; the stop is a key for the line editor, not an end. The console
        // queued the keys typed before the stop first: the stop goes into the queue behind
        // them, so its place is the queue's own order, wherever the keyboard's reading has
        // got to. (A place counted from the records read would put the stop in front of keys
        // that a read on the main thread has taken from the queue but not yet counted.)
        if (!Control.command_running) {
            INPUT_RECORD stop = stop_record();
            DWORD put = 0;
            ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), &stop, 1, &put);
        }
        return TRUE;
    default:
        // The window is closing (or the user logs off): the edit's writes end first, then the
        // console is put back and the process may go.
        ::WaitForSingleObject(Control.critical_ended, INFINITE);
        if (auto restore = Control.restore.load()) restore();
        return FALSE;
    }
}

void install_control_handler() {
    if (!Control.critical_ended)
        Control.critical_ended = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ::SetConsoleCtrlHandler(control_event, TRUE);
}

void set_command_running(bool running) {
    Control.command_running = running;
}

void enter_critical() {
    if (Control.critical_depth++ == 0 && Control.critical_ended)
        ::ResetEvent(Control.critical_ended);
}

void leave_critical() {
    if (Control.critical_depth > 0 && --Control.critical_depth == 0 && Control.critical_ended)
        ::SetEvent(Control.critical_ended);
}

void on_forced_end(void (*restore)()) {
    Control.restore = restore;
}

} // namespace plat::win32
