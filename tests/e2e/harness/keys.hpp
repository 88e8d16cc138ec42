// The bytes an xterm-like terminal sends for the keys the tests press.
#pragma once

#include <string_view>

namespace e2e::key {

inline constexpr std::string_view Enter = "\r";
// DEL, not the BS byte 0x08.
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Tab = "\t";
// Also the first byte of the sequences below, so only what follows tells them apart.
inline constexpr std::string_view Esc = "\x1b";
// A terminal with ISIG on turns this byte into SIGINT; otherwise the program reads it.
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view CtrlT = "\x14";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view Ins = "\x1b[2~";
inline constexpr std::string_view Del = "\x1b[3~";
// The 5 is xterm's modifier parameter, 1 plus 4 for Ctrl.
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view CtrlRight = "\x1b[1;5C";
inline constexpr std::string_view CtrlEnd = "\x1b[1;5F";

} // namespace e2e::key
