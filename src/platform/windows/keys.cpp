#include "platform/windows/keys.hpp"

#include <windows.h>

#include "platform/cp437.hpp"

namespace plat {

namespace {

constexpr std::uint32_t Ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr std::uint32_t Alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

Key key(KeyKind kind, std::uint8_t ch = 0) {
    return Key{kind, ch, false};
}

// The keys that type no character, by virtual-key code.
std::optional<Key> editing_key(std::uint16_t vk, bool ctrl, bool shift, bool alt) {
    switch (vk) {
    case VK_LEFT: return key(ctrl ? KeyKind::CtrlLeft : KeyKind::Left);
    case VK_RIGHT: return key(ctrl ? KeyKind::CtrlRight : KeyKind::Right);
    case VK_UP: return key(KeyKind::Up);
    case VK_DOWN: return key(KeyKind::Down);
    case VK_HOME: return key(ctrl ? KeyKind::CtrlHome : KeyKind::Home);
    case VK_END: return key(ctrl ? KeyKind::CtrlEnd : KeyKind::End);
    case VK_PRIOR: return key(ctrl ? KeyKind::CtrlPageUp : KeyKind::PageUp);
    case VK_NEXT: return key(ctrl ? KeyKind::CtrlPageDown : KeyKind::PageDown);
    case VK_INSERT: return key(KeyKind::Insert);
    case VK_DELETE: return key(KeyKind::Delete);
    case VK_BACK: return key(KeyKind::Backspace);
    case VK_ESCAPE: return key(KeyKind::Esc);
    // Ctrl-Enter types the line feed, Ctrl-J, as on the PC.
    case VK_RETURN: return ctrl ? key(KeyKind::Char, 10) : key(KeyKind::Enter);
    case VK_TAB: return shift ? key(KeyKind::ShiftTab) : key(KeyKind::Char, 9);
    case VK_CANCEL: return StopKey; // Ctrl-Break, where the console passes it on as a key
    case VK_SNAPSHOT: return ctrl ? std::optional(key(KeyKind::Unknown)) : std::nullopt;
    default: break;
    }
    if (vk >= VK_F1 && vk <= VK_F12) {
        auto n = static_cast<std::uint8_t>(vk - VK_F1 + 1);
        return key(ctrl || shift || alt ? KeyKind::ModifiedFunction : KeyKind::Function, n);
    }
    return std::nullopt;
}

bool letter_or_digit(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9');
}

// A typed character: a control code as it is (Ctrl-A is 1), any other through code page 437
// by its symbol.
Key character(char16_t ch) {
    if (ch < 32) return key(KeyKind::Char, static_cast<std::uint8_t>(ch));
    if (ch == 127) return key(KeyKind::Backspace);
    int code = cp437_from_unicode(static_cast<char32_t>(ch));
    if (code < 0) return key(KeyKind::Unmappable);
    return Key{KeyKind::Char, static_cast<std::uint8_t>(code), true};
}

} // namespace

std::optional<Key> key_of_event(bool down, std::uint16_t virtual_key, char16_t ch,
                                std::uint32_t modifiers) {
    if (!down) {
        // Alt and digits on the numeric pad: the character comes as Alt goes up.
        if (virtual_key == VK_MENU && ch != 0) return character(ch);
        return std::nullopt;
    }
    bool ctrl = (modifiers & Ctrl) != 0;
    bool alt = (modifiers & Alt) != 0;
    bool shift = (modifiers & SHIFT_PRESSED) != 0;
    // AltGr is Ctrl and right Alt together, and types characters of its own.
    bool alt_gr = (modifiers & RIGHT_ALT_PRESSED) && (modifiers & LEFT_CTRL_PRESSED);
    if (auto k = editing_key(virtual_key, ctrl, shift, alt)) return k;
    if (ch >= 0xD800 && ch <= 0xDBFF) return key(KeyKind::Unmappable); // beyond code page 437
    if (ch >= 0xDC00 && ch <= 0xDFFF) return std::nullopt; // the second half of that one
    if (alt && !alt_gr && (ch == 0 || letter_or_digit(ch))) {
        char16_t typed = ch;
        if (typed == 0 && ((virtual_key >= '0' && virtual_key <= '9') ||
                           (virtual_key >= 'A' && virtual_key <= 'Z')))
            typed = static_cast<char16_t>(virtual_key);
        if (typed != 0) return key(KeyKind::Alt, static_cast<std::uint8_t>(typed));
    }
    if (ch != 0) return character(ch);
    // Ctrl with a key whose control code the layout does not give: Ctrl-2 is NUL, Ctrl-6 the
    // record separator and Ctrl-minus the unit separator, as on the PC.
    if (ctrl && !alt) {
        if (virtual_key == '2') return key(KeyKind::Char, 0);
        if (virtual_key == '6') return key(KeyKind::Char, 30);
        if (virtual_key == VK_OEM_MINUS) return key(KeyKind::Char, 31);
    }
    return std::nullopt;
}

} // namespace plat
