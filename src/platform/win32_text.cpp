/*
 * Converts text between UTF-8 and UTF-16 by calling each Win32 converter twice, first for the
 * length and then to fill a string of that size.
 */
#include "platform/win32_text.hpp"

#include <windows.h>

namespace plat {

std::wstring wide_of(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The length is passed rather than -1, so n counts no terminator and a null inside the text is
    // converted too.
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              n);
    return out;
}

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                              nullptr, nullptr);
    return out;
}

} // namespace plat
