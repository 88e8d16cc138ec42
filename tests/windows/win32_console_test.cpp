// The keyboard and the console control handler together, in a real console: each probe runs in
// a console of its own without a window (CREATE_NO_WINDOW), puts keys into its input queue,
// raises or calls the stop, and reports on a pipe the keys in the order it read them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <windows.h>

namespace {

struct Report {
    std::string lines; // '\n' between them, the probe's CR dropped
    DWORD status = 1;
};

std::wstring beside_this_program(const wchar_t* name) {
    wchar_t self[MAX_PATH + 1];
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

Report run_in_a_console_of_its_own(const wchar_t* probe) {
    Report r;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return r;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring path = beside_this_program(probe);
    std::wstring line = L"\"" + path + L"\"";
    PROCESS_INFORMATION process{};
    bool started = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(write_end);
    if (!started) {
        r.lines = "not started, error " + std::to_string(::GetLastError());
        ::CloseHandle(read_end);
        return r;
    }
    // A probe whose keyboard waits for good is ended, and its report so far shows where.
    std::thread watchdog([&] {
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
            ::TerminateProcess(process.hProcess, 99);
    });
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0)
        for (DWORD i = 0; i < got; ++i)
            if (buf[i] != '\r') r.lines += buf[i];
    watchdog.join();
    ::GetExitCodeProcess(process.hProcess, &r.status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::CloseHandle(read_end);
    return r;
}

// A stop among keys typed ahead stands behind the keys that reached the console's queue
// before it, however far the keyboard has read, and the discard after it drops only what
// came later.
TEST(Win32Console, AStopKeepsItsPlaceAmongTheKeysTypedAhead) {
    Report r = run_in_a_console_of_its_own(L"stop_order_probe.exe");
    EXPECT_EQ(r.lines, "handler: a b stop c\n"
                       "handler after a read: a b stop c\n"
                       "key: a stop b\n"
                       "discard: a b stop d\n"
                       "handler while waiting: stop\n"
                       "many: x*100 stop c\n"
                       "alive\n");
    EXPECT_EQ(r.status, 0u);
}

// The stop keys as the system raises them reach the keyboard through the handler, but not
// while a command runs. Wine cannot raise Ctrl-Break (GenerateConsoleCtrlEvent refuses
// CTRL_BREAK_EVENT with ERROR_INVALID_HANDLE); Ctrl-C takes the same way through the handler.
TEST(Win32Console, TheStopKeysComeThroughTheControlHandlerButNotWhileACommandRuns) {
    Report r = run_in_a_console_of_its_own(L"control_probe.exe");
    std::string first = r.lines.substr(0, r.lines.find('\n'));
    EXPECT_TRUE(first == "ctrl-break: stop" || first == "ctrl-break: not raised (error 6)")
        << r.lines;
    if (first != "ctrl-break: stop")
        std::printf("note: Ctrl-Break not tested: %s (a Wine limitation)\n", first.c_str());
    EXPECT_EQ(r.lines.substr(r.lines.find('\n') + 1), "ctrl-c: stop\n"
                                                      "ctrl-c during a command: none\n"
                                                      "alive\n");
    EXPECT_EQ(r.status, 0u);
}

} // namespace
