// Run by the tests under Wine in a pseudo-terminal (tests/wine): starts a program in its own
// console and, once a file appears, puts keys into that console's input queue with a stop
// behind them, all at once, as a player typing ahead would. Under Wine a Ctrl-C typed on the
// terminal cannot stand for it: the terminal drops the keys before it as it raises the signal.
//   type_ahead GO-FILE KEYS HOW PROGRAM [ARGUMENTS...]
// KEYS are characters, '\r' (a carriage return) for Enter; HOW is "handler" (the stop raised
// as a Ctrl-C event, through the control handler) or "key" (Ctrl-Break's VK_CANCEL key). Once
// the keys are in the queue and the stop raised, it makes the file GO-FILE.typed.
#include <string>
#include <vector>
#include <windows.h>

#include "key_records.hpp"

using wintest::press;

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    std::wstring go = argv[1], keys = argv[2], how = argv[3];
    std::wstring command;
    for (int i = 4; i < argc; ++i) {
        if (i > 4) command += L' ';
        command += L'"';
        command += argv[i];
        command += L'"';
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi))
        return 3;
    // The stop is the program's: this one waits for it to end. (Set before the start, the
    // program would inherit it and never see a Ctrl-C.)
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    while (::GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES &&
           ::WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
    }
    std::vector<INPUT_RECORD> records;
    for (wchar_t ch : keys) press(records, ch == L'\r' ? VK_RETURN : 0, ch);
    if (how == L"key") press(records, VK_CANCEL, 3, LEFT_CTRL_PRESSED);
    HANDLE in =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD put = 0;
    ::WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &put);
    if (how == L"handler") ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    HANDLE typed = ::CreateFileW((go + L".typed").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 0, nullptr);
    if (typed != INVALID_HANDLE_VALUE) ::CloseHandle(typed);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}
