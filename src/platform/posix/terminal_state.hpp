// What the terminal (terminal.cpp) and the bytes of its keyboard (keyboard.cpp)
// both know. Inside the POSIX layer only.
#pragma once

#include <cstddef>

namespace plat::detail {

// The terminal's state that both sides keep up (terminal.cpp owns it).
struct TerminalState {
    // The window changes the input has seen; the terminal's size is asked again after one.
    unsigned resizes_seen = 0;
    // Bytes typed before raw mode was first set, still waiting then: the terminal's ICRNL
    // turned their CR (Enter) into LF.
    std::size_t cooked_typeahead = 0;
};

TerminalState& terminal_state();

} // namespace plat::detail
