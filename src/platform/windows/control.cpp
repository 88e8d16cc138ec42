#include "platform/windows/control.hpp"

#include <atomic>
#include <windows.h>

namespace plat::win32 {

namespace {

// The handler runs on a thread of its own, which the system starts for each event.
struct ControlState {
    std::atomic<bool> stop{false};
    // The console input records read by the keyboard, and how many had come when the stop did.
    std::atomic<unsigned long long> records_read{0};
    std::atomic<unsigned long long> stop_at{0};
    std::atomic<bool> command_running{false};
    std::atomic<int> critical_depth{0};
    HANDLE stop_event = nullptr;     // manual reset: set while a stop waits
    HANDLE critical_ended = nullptr; // manual reset: set while no group lasts
    std::atomic<void (*)()> restore{nullptr};
};
ControlState Control;

BOOL WINAPI handle_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The program goes on; the stop is a key for the line editor, not an end.
        // The console put the keys typed before the stop into its input queue first: the stop
        // stands behind them, as a key typed ahead would. A second stop before the first is
        // taken keeps the first one's place.
        if (!Control.command_running && !Control.stop) {
            DWORD queued = 0;
            if (!::GetNumberOfConsoleInputEvents(::GetStdHandle(STD_INPUT_HANDLE), &queued))
                queued = 0;
            Control.stop_at = Control.records_read + queued;
            Control.stop = true;
            ::SetEvent(Control.stop_event);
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

} // namespace

void install_control_handler() {
    if (!Control.stop_event) Control.stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!Control.critical_ended)
        Control.critical_ended = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ::SetConsoleCtrlHandler(handle_control, TRUE);
}

std::optional<unsigned long long> take_stop() {
    if (!Control.stop.exchange(false)) return std::nullopt;
    ::ResetEvent(Control.stop_event);
    return Control.stop_at.load(); // written before the flag
}

void count_records_read(unsigned long n) {
    Control.records_read += n;
}

unsigned long long records_read() {
    return Control.records_read.load();
}

int control_event(unsigned long event) {
    return handle_control(event);
}

void forget_stop() {
    take_stop();
}

void* stop_event() {
    return Control.stop_event;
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
