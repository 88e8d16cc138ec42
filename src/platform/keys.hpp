// Keys from the bytes a terminal sends in raw mode: plain bytes, UTF-8 characters and the
// escape sequences of xterm, tmux/screen, VTE and the Linux console.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.hpp"

namespace plat {

enum class KeyKind {
    Char, // a character: code page 437 code in ch, control bytes 1-31 included
    Backspace,
    Enter,
    Esc,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    CtrlLeft,
    CtrlRight,
    CtrlHome,
    CtrlEnd,
    CtrlPageUp,
    CtrlPageDown,
    Function,         // F1-F12 without modifiers; number in ch
    ModifiedFunction, // F1-F12 with Shift, Ctrl or Alt
    ShiftTab,
    Alt,        // Alt with a character; the character in ch
    Unknown,    // a byte or sequence with no meaning here
    Unmappable, // a whole UTF-8 character that code page 437 has no form for
    EndOfInput, // standard input has ended
    Resized,    // the window changed size while waiting
};

struct Key {
    KeyKind kind = KeyKind::Unknown;
    std::uint8_t ch = 0;
    // Char only: the character came as UTF-8, by its code page 437 symbol, so a code below
    // 32 is that symbol (U+2665 is 3) and never the control key with the same code.
    bool glyph = false;
    bool operator==(const Key&) const = default;
};

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int EscTimeoutMs = 50;

class KeyDecoder {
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
