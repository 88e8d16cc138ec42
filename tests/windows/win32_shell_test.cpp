// The listing command's interpreter on Windows: which program runs, with which arguments, and
// what a program that cannot be started gives.
#include "platform/windows/shell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <windows.h>

namespace plat {
namespace {

// COMSPEC for the life of the object; unset when the value is none.
class Comspec {
  public:
    explicit Comspec(const std::optional<std::wstring>& value) {
        wchar_t buf[MAX_PATH + 1];
        DWORD n = ::GetEnvironmentVariableW(L"COMSPEC", buf, MAX_PATH + 1);
        if (n) before_ = std::wstring(buf, n);
        ::SetEnvironmentVariableW(L"COMSPEC", value ? value->c_str() : nullptr);
    }
    ~Comspec() { ::SetEnvironmentVariableW(L"COMSPEC", before_ ? before_->c_str() : nullptr); }
    Comspec(const Comspec&) = delete;
    Comspec& operator=(const Comspec&) = delete;

  private:
    std::optional<std::wstring> before_;
};

std::string utf8_of(const std::wstring& w) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

struct Ran {
    SpawnStatus status;
    std::string output;
};

// Standard output is a pipe under ctest, so the command's output comes back to the caller.
Ran run(const std::string& command) {
    Win32Shell shell;
    Ran r{};
    r.status = shell.run(
        command, [&](std::string_view bytes) { r.output += bytes; }, [] {});
    return r;
}

std::wstring helper() {
    wchar_t self[MAX_PATH + 1];
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"print_command_line.exe";
}

TEST(Win32Shell, TheInterpreterIsComspecElseCommandComOnTheCurrentDrive) {
    {
        Comspec set(L"C:\\tools\\shell.exe");
        EXPECT_EQ(command_interpreter(), L"C:\\tools\\shell.exe");
    }
    Comspec unset(std::nullopt);
    wchar_t cwd[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    EXPECT_EQ(command_interpreter(), std::wstring(cwd, 2) + L"\\COMMAND.COM");
}

TEST(Win32Shell, TheCommandLineFollowsSlashC) {
    Comspec set(helper());
    Ran r = run("dir *.gsv /w");
    EXPECT_EQ(r.status, SpawnStatus::Ran);
    std::string program = '"' + utf8_of(helper());
    program += '"';
    EXPECT_EQ(r.output, program + " /C dir *.gsv /w");
    // An empty command line starts the interpreter with no argument text at all.
    EXPECT_EQ(run("").output, program);
}

TEST(Win32Shell, TheSystemInterpreterCarriesOutTheCommand) {
    wchar_t system[MAX_PATH + 1];
    UINT n = ::GetSystemDirectoryW(system, MAX_PATH + 1);
    Comspec set(std::wstring(system, n) + L"\\cmd.exe");
    Ran r = run("echo listed");
    EXPECT_EQ(r.status, SpawnStatus::Ran);
    EXPECT_NE(r.output.find("listed"), std::string::npos) << r.output;
}

TEST(Win32Shell, AnInterpreterThatCannotBeStartedIsRefused) {
    for (std::optional<std::wstring> comspec :
         {std::optional<std::wstring>(L"C:\\no-such-folder\\shell.exe"),
          std::optional<std::wstring>(std::nullopt)}) {
        Comspec set(comspec);
        EXPECT_EQ(run("dir *.gsv /w").status, SpawnStatus::CannotStart);
    }
}

} // namespace
} // namespace plat
