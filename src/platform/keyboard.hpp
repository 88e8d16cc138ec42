// The keyboard as the program sees it: whole keys, not bytes. Each platform reads its console
// its own way (a terminal's escape sequences on POSIX, console input records on Windows); a
// redirected standard input is read the same way everywhere (stream_keys.hpp).
#pragma once

#include <cstdint>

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
    Unmappable, // a whole character that code page 437 has no form for
    EndOfInput, // standard input has ended
    Resized,    // the window changed size while waiting: the screen must be drawn anew
};

struct Key {
    KeyKind kind = KeyKind::Unknown;
    std::uint8_t ch = 0;
    // Char only: the character came as a character of the text (UTF-8, a console's Unicode
    // character), by its code page 437 symbol, so a code below 32 is that symbol (U+2665 is 3)
    // and never the control key with the same code.
    bool glyph = false;
    bool operator==(const Key&) const = default;
};

// How the keyboard reads, decided once at start.
enum class KeyboardMode {
    // Standard input's bytes one by one as keys, a line ending at CR, LF or CR LF: a redirected
    // input, or a terminal that edits the line itself (plain line mode). Stop keys come as
    // Char 3. The mode before set_mode is called.
    Stream,
    // The console's own keys, read without the system's line input or echo: on POSIX the
    // terminal in raw mode with its escape sequences; on Windows the console's key events.
    Console,
};

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // Called once at start, when the program knows what standard input is.
    virtual void set_mode(KeyboardMode mode) = 0;
    // Waits for the next key, however long it takes. EndOfInput when standard input has
    // ended; Resized when the window changed size (or the program was continued after a stop)
    // before a key came.
    virtual Key next_key() = 0;
    // True when a key can be had without waiting. For batching only: a key that arrived after
    // the last read took all there was may be reported as not waiting (no call to find out).
    virtual bool key_waiting() = 0;
    // Drops the keys typed ahead on the console; nothing for a redirected stream.
    virtual void discard_typeahead() = 0;
};

// The bytes of standard input, for the keyboards that decode keys from bytes.
enum class ReadStatus { Byte, Timeout, End, Resized, Error };

struct ReadResult {
    ReadStatus status = ReadStatus::End;
    std::uint8_t byte = 0;
};

class Input {
  public:
    virtual ~Input() = default;
    // Waits up to timeout_ms (negative: no limit) for one byte. Resized means a window-size
    // change interrupted the wait before any byte came.
    virtual ReadResult read_byte(int timeout_ms) = 0;
    // True when a byte can be read at once. For batching only, as Keyboard::key_waiting.
    virtual bool byte_waiting() = 0;
    // Drops the bytes typed ahead (tcflush on a terminal; nothing otherwise).
    virtual void discard_typeahead() = 0;
};

} // namespace plat
