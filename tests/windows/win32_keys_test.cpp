// The console's key events as the line editor gets them.
#include "platform/windows/keys.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace plat {
namespace {

// One row's input: the virtual key, the UTF-16 unit the console gives with it, and the modifier
// flags. Rows that leave out the last member are presses; a release has to say false.
struct Event {
    WORD vk;
    wchar_t ch;
    DWORD state;
    bool down = true;
};

// Fills a real console record and hands its fields to key_of_event, so the tables run through the
// types Windows uses. An empty result means the event is no key for the editor. The repeat count
// is set but not passed on, so nothing here tests repeats.
std::optional<Key> translate(const Event& e) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    k.bKeyDown = e.down;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = e.vk;
    k.uChar.UnicodeChar = e.ch;
    k.dwControlKeyState = e.state;
    // wchar_t is 16 bits on Windows, so the cast keeps the unit as it is, a lone surrogate half
    // included.
    return key_of_event(k.bKeyDown != 0, k.wVirtualKeyCode,
                        static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState);
}

// The number depends on the kind: a control code for Char, 1 to 12 for function keys, the
// character for Alt. The false flag sets a control code apart from a glyph with the same number.
Key kind(KeyKind k, std::uint8_t ch = 0) {
    return Key{k, ch, false};
}
// A typed character by its code page 437 byte. With the flag true, glyph(3) is the heart and
// differs from kind(KeyKind::Char, 3).
Key glyph(std::uint8_t ch) {
    return Key{KeyKind::Char, ch, true};
}

TEST(Win32Keys, EveryEditingKeyOfThePcKeyboard) {
    // Num is the enhanced-key flag, not the Num Lock state: Windows sets it for the separate arrow
    // and paging keys and leaves it off for the numeric pad's.
    constexpr DWORD None = 0, Ctrl = LEFT_CTRL_PRESSED, RCtrl = RIGHT_CTRL_PRESSED,
                    Shift = SHIFT_PRESSED, Alt = LEFT_ALT_PRESSED, Num = ENHANCED_KEY;
    struct Case {
        Event event;
        Key key;
    } cases[] = {
        {{VK_RETURN, L'\r', None}, kind(KeyKind::Enter)},
        {{VK_RETURN, L'\n', Ctrl}, kind(KeyKind::Char, 10)},
        {{VK_BACK, L'\b', None}, kind(KeyKind::Backspace)},
        {{VK_BACK, 127, Ctrl}, kind(KeyKind::Backspace)},
        {{VK_ESCAPE, 27, None}, kind(KeyKind::Esc)},
        {{VK_TAB, L'\t', None}, kind(KeyKind::Char, 9)},
        {{VK_TAB, L'\t', Shift}, kind(KeyKind::ShiftTab)},
        {{VK_LEFT, 0, Num}, kind(KeyKind::Left)},
        {{VK_LEFT, 0, Num | Ctrl}, kind(KeyKind::CtrlLeft)},
        {{VK_RIGHT, 0, None}, kind(KeyKind::Right)}, // the numeric pad's, Num Lock off
        {{VK_RIGHT, 0, Num | RCtrl}, kind(KeyKind::CtrlRight)},
        {{VK_UP, 0, Num}, kind(KeyKind::Up)},
        {{VK_DOWN, 0, Num}, kind(KeyKind::Down)},
        {{VK_HOME, 0, Num}, kind(KeyKind::Home)},
        {{VK_HOME, 0, Num | Ctrl}, kind(KeyKind::CtrlHome)},
        {{VK_END, 0, Num}, kind(KeyKind::End)},
        {{VK_END, 0, Num | Ctrl}, kind(KeyKind::CtrlEnd)},
        {{VK_PRIOR, 0, Num}, kind(KeyKind::PageUp)},
        {{VK_PRIOR, 0, Num | Ctrl}, kind(KeyKind::CtrlPageUp)},
        {{VK_NEXT, 0, Num}, kind(KeyKind::PageDown)},
        {{VK_NEXT, 0, Num | Ctrl}, kind(KeyKind::CtrlPageDown)},
        {{VK_INSERT, 0, Num}, kind(KeyKind::Insert)},
        {{VK_DELETE, 0, Num}, kind(KeyKind::Delete)},
        {{VK_F1, 0, None}, kind(KeyKind::Function, 1)},
        {{VK_F12, 0, None}, kind(KeyKind::Function, 12)},
        {{VK_F5, 0, Shift}, kind(KeyKind::ModifiedFunction, 5)},
        {{VK_F10, 0, Ctrl}, kind(KeyKind::ModifiedFunction, 10)},
        {{VK_F2, 0, Alt}, kind(KeyKind::ModifiedFunction, 2)},
        {{VK_CANCEL, 3, Ctrl}, StopKey},
        {{VK_SNAPSHOT, 0, Ctrl}, kind(KeyKind::Unknown)},
    };
    for (const Case& c : cases) EXPECT_EQ(translate(c.event), c.key) << c.event.vk;
}

TEST(Win32Keys, CharactersAndControlKeys) {
    // Windows reports AltGr as left Ctrl with right Alt, so a character that comes with both must
    // stay a character: '@' is expected as a glyph, not as a Ctrl or Alt key.
    constexpr DWORD None = 0, Ctrl = LEFT_CTRL_PRESSED, Shift = SHIFT_PRESSED,
                    Alt = LEFT_ALT_PRESSED, AltGr = LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED;
    // Ctrl with a letter brings its control code in the event, as 2 for B. Ctrl with 2, 6 or minus
    // brings 0 here, so the expected 0, 30 and 31 must come from the virtual key.
    struct Case {
        Event event;
        Key key;
    } cases[] = {
        {{'A', L'a', None}, glyph('a')},
        {{'A', L'A', Shift}, glyph('A')},
        {{VK_SPACE, L' ', None}, glyph(' ')},
        {{'C', 3, Ctrl}, StopKey},
        {{'B', 2, Ctrl}, kind(KeyKind::Char, 2)},
        {{'T', 20, Ctrl}, kind(KeyKind::Char, 20)},
        {{'Z', 26, Ctrl}, kind(KeyKind::Char, 26)},
        {{VK_OEM_5, 28, Ctrl}, kind(KeyKind::Char, 28)}, // Ctrl-backslash
        {{VK_OEM_6, 29, Ctrl}, kind(KeyKind::Char, 29)}, // Ctrl-]
        {{'2', 0, Ctrl}, kind(KeyKind::Char, 0)},
        {{'6', 0, Ctrl}, kind(KeyKind::Char, 30)},
        {{VK_OEM_MINUS, 0, Ctrl}, kind(KeyKind::Char, 31)},
        {{'E', 0x00E9, None}, glyph(130)}, // é
        {{'Q', 0x2665, None}, glyph(3)},   // a heart typed is the symbol, not Ctrl-C
        {{'E', 0x20AC, AltGr}, kind(KeyKind::Unmappable)}, // € has no code page 437 form
        {{'Q', L'@', AltGr}, glyph('@')},
        {{'X', L'x', Alt}, kind(KeyKind::Alt, 'x')},
        {{'7', 0, Alt}, kind(KeyKind::Alt, '7')},
        {{0, 0xD83D, None}, kind(KeyKind::Unmappable)}, // an emoji's first half
    };
    for (const Case& c : cases) EXPECT_EQ(translate(c.event), c.key) << c.event.vk;
}

TEST(Win32Keys, ReleasesAndModifiersAloneAreNoKeys) {
    // The first row has a character and is left out only because it is a release. The last carries
    // a low surrogate, which gives no key of its own.
    Event none[] = {
        {'A', L'a', 0, false}, {VK_SHIFT, 0, SHIFT_PRESSED},
        {VK_CONTROL, 0, 0},    {VK_MENU, 0, LEFT_ALT_PRESSED},
        {VK_CAPITAL, 0, 0},    {VK_NUMLOCK, 0, 0},
        {VK_LWIN, 0, 0},       {0xDC00 /* no key */, 0xDE00, 0},
    };
    for (const Event& e : none) EXPECT_EQ(translate(e), std::nullopt) << e.vk;
}

// The exception to the rule that releases give nothing: Alt going up with a character in the event
// is a key. Here 0x00FC is 252, the code typed, and its code page 437 byte is 129.
TEST(Win32Keys, AnAltNumpadCodeComesWithTheReleaseOfAlt) {
    EXPECT_EQ(translate({VK_MENU, 0x00FC, 0, false}), glyph(129)); // ü, Alt+0252
}

} // namespace
} // namespace plat
