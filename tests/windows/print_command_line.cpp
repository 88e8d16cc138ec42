// Stands in for the command interpreter in the Windows shell's tests: prints the command line
// it was started with (in UTF-8), as the system hands it over.
#include <string>
#include <windows.h>

int main() {
    const wchar_t* line = ::GetCommandLineW();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, out.data(), n, nullptr, nullptr);
    DWORD put = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(n - 1), &put,
                nullptr);
    return 0;
}
