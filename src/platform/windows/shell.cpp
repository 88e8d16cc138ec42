#include "platform/windows/shell.hpp"

#include <array>
#include <vector>
#include <windows.h>

#include "platform/windows/control.hpp"
#include "platform/windows/text.hpp"

namespace plat {

namespace {

SpawnStatus start_failure(DWORD code) {
    switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return SpawnStatus::NoMemory;
    default: return SpawnStatus::CannotStart;
    }
}

class Handle {
  public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_;
};

// The stop keys belong to the command while it runs.
class CommandRunning {
  public:
    CommandRunning() { win32::set_command_running(true); }
    ~CommandRunning() { win32::set_command_running(false); }
    CommandRunning(const CommandRunning&) = delete;
    CommandRunning& operator=(const CommandRunning&) = delete;
};

} // namespace

std::wstring command_interpreter() {
    std::array<wchar_t, 32768> buf{};
    DWORD n = ::GetEnvironmentVariableW(L"COMSPEC", buf.data(), static_cast<DWORD>(buf.size()));
    if (n > 0 && n < buf.size()) return std::wstring(buf.data(), n);
    // "\COMMAND.COM" is the root of the current drive.
    n = ::GetFullPathNameW(L"\\COMMAND.COM", static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n > 0 && n < buf.size()) return std::wstring(buf.data(), n);
    return L"\\COMMAND.COM";
}

bool Win32Shell::writes_to_screen() const {
    return stdout_is_console();
}

SpawnStatus Win32Shell::run(const std::string& command,
                            const std::function<void(std::string_view)>& on_output,
                            const std::function<void()>& on_pause) {
    std::wstring interpreter = command_interpreter();
    // The command's characters are code page 437 codes, as the program's texts are.
    std::wstring line = L"\"" + interpreter + L"\"";
    if (!command.empty()) line += L" /C " + wide_of(command);
    std::vector<wchar_t> mutable_line(line.begin(), line.end());
    mutable_line.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    Handle read_end, write_end;
    bool piped = !stdout_is_console();
    if (piped) {
        // A redirected output gets the command's output (and its errors) through the dialogue,
        // which filters it on its way into the stream.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!::CreatePipe(read_end.out(), write_end.out(), &inherit, 0))
            return start_failure(::GetLastError());
        ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write_end.get();
        startup.hStdError = write_end.get();
    } else if (HANDLE screen = screen_ ? screen_->command_output() : nullptr) {
        // The command lays its output out for the screen's 80 columns and scrolls it at its
        // 25th row, whatever the size of the player's window; errors that go to a file stay
        // there.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = screen;
        startup.hStdError = stderr_is_console() ? screen : ::GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    CommandRunning running;
    if (!::CreateProcessW(interpreter.c_str(), mutable_line.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &startup, &process)) {
        DWORD code = ::GetLastError();
        if (screen_) screen_->discard_command_output();
        return start_failure(code);
    }
    Handle child(process.hProcess);
    Handle thread(process.hThread);
    if (piped) {
        write_end.reset();
        std::array<char, 4096> buf{};
        DWORD got = 0;
        while (
            ::ReadFile(read_end.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) &&
            got > 0) {
            on_output(std::string_view(buf.data(), got));
            on_pause();
        }
    }
    ::WaitForSingleObject(child.get(), INFINITE);
    return SpawnStatus::Ran;
}

} // namespace plat
