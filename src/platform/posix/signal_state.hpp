// What the signal handlers of signals.cpp put back, handed to them by the terminal code of
// terminal.cpp. Inside the POSIX layer only.
#pragma once

#include <string_view>
#include <termios.h>

namespace plat {

namespace detail {

// What the signal handlers put back: the terminal settings found before raw mode was first
// entered, and the bytes that undo the screen state. They live in static storage in
// signals.cpp, because a handler may call nothing that allocates or locks.
void remember_terminal_settings(const termios& settings);
// The settings the program has put on the terminal, for the continue after a stop.
void remember_mode_settings(const termios& settings);
void forget_mode_settings();
void remember_reset_sequence(std::string_view bytes);

} // namespace detail

} // namespace plat
