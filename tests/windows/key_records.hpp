// Console input records for the Windows test programs that put keys into a console's queue.
#pragma once

#include <vector>
#include <windows.h>

namespace wintest {

inline INPUT_RECORD key_record(WORD vk, wchar_t ch, DWORD state, bool down) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

// A key pressed and released.
inline void press(std::vector<INPUT_RECORD>& records, WORD vk, wchar_t ch, DWORD state = 0) {
    records.push_back(key_record(vk, ch, state, true));
    records.push_back(key_record(vk, ch, state, false));
}

// A probe started with its output on a pipe has no console input as its standard input: the
// console's own, which the keyboard and the control handler use.
inline bool use_console_input() {
    HANDLE in =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    return in != INVALID_HANDLE_VALUE && ::SetStdHandle(STD_INPUT_HANDLE, in);
}

} // namespace wintest
