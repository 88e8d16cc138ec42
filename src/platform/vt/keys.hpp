// Keys from the bytes a terminal sends in raw mode: plain bytes, UTF-8 characters and the
// escape sequences of xterm, tmux/screen, VTE and the Linux console. It reads only through the
// Input it is given.
#pragma once

#include <array>
#include <cstdint>

#include "platform/keyboard.hpp"

namespace plat {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int EscTimeoutMs = 50;

class VtKeyDecoder {
  public:
    // Reads one whole key from a terminal. Bytes 13 is Enter, 127 and 8 are Backspace; other
    // control bytes come as Char.
    Key next_key(Input& in);

  private:
    // What ended a sequence without belonging to it (the bytes that broke it, the end of the
    // input, a resize); the next key starts with them.
    std::array<ReadResult, 2> held_{};
    int holding_ = 0;
};

} // namespace plat
