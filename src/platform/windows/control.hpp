// The console control handler: Ctrl-C and Ctrl-Break as the stop key, the closing of the
// console window, and the edit's critical section that holds such an end back. Inside the
// Windows layer only.
#pragma once

#include <optional>

namespace plat::win32 {

// Installed once at start.
void install_control_handler();

// A stop key came through the handler since the last call (Ctrl-Break always; Ctrl-C where the
// console turns it into an event, as Wine's does): the number of console input records that
// came before it, for the keyboard to put the stop behind their keys.
std::optional<unsigned long long> take_stop();
// The keyboard read n more records from the console input: a stop counts the records read so
// far and those still queued as it comes, and stands behind them.
void count_records_read(unsigned long n);
// How many the keyboard has read so far: the number of the next record it reads.
unsigned long long records_read();
// What the system calls for a control event (CTRL_C_EVENT, CTRL_BREAK_EVENT, ...); the tests
// call it for an event that Wine cannot raise.
int control_event(unsigned long event);
// Dropped with the keys typed ahead.
void forget_stop();
// Signalled while a stop waits to be taken: a wait for a key ends with it.
void* stop_event();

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
