// Keys from the Windows console's key events: virtual-key codes and modifier state to the
// program's keys, characters through code page 437. No I/O: the keyboard reads the events.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/keyboard.hpp"

namespace plat {

// One console key event as ReadConsoleInputW gives it (KEY_EVENT_RECORD): whether the key went
// down, its virtual-key code, the UTF-16 unit it types (0 for none) and the modifier state
// (dwControlKeyState). Nothing for a release, a modifier alone, or a key without a character
// that means nothing here (Num Lock, the Windows key); the character of an Alt+numpad code
// comes with the release of Alt.
std::optional<Key> key_of_event(bool down, std::uint16_t virtual_key, char16_t ch,
                                std::uint32_t modifiers);

// The stop key as the line editor takes it: Ctrl-C, and Ctrl-Break, which the console gives
// only to the control handler.
inline constexpr Key StopKey{KeyKind::Char, 3, false};

} // namespace plat
