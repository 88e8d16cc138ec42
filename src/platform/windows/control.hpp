// The console control handler: Ctrl-C and Ctrl-Break as the stop key, the closing of the
// console window, and the edit's critical section that holds such an end back. Inside the
// Windows layer only.
#pragma once

#include <windows.h>

namespace plat::win32 {

// Installed once at start.
void install_control_handler();

// A stop key through the handler (Ctrl-Break always; Ctrl-C where the console turns it into an
// event, as Wine's does) goes into standard input's console queue as the Ctrl-Break key, behind
// every record queued before it: the keyboard reads it in its place, and a wait for a key ends
// with it. The handler the system calls for a control event (CTRL_C_EVENT, CTRL_BREAK_EVENT,
// ...); the tests call it for an event that Wine cannot raise.
BOOL WINAPI control_event(DWORD event);

// While another program runs in the console (the listing command), the stop keys are its own.
void set_command_running(bool running);

// While a group of an edit's writes lasts, a closing console waits for its end before the
// process is ended. Groups nest.
void enter_critical();
void leave_critical();

// What an end through the handler (the console window closed, the user logging off) does
// before the process goes: the console's modes and cursor put back.
void on_forced_end(void (*restore)());

} // namespace plat::win32
