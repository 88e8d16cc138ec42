// The program's texts at the Win32 calls: its characters are code page 437 codes (a redirected
// stream's bytes, a typed name, the listing's command line), the calls take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Codes below 128 as they are, the others as their code page 437 characters.
std::wstring wide_of(std::string_view text);
// Back: a character that code page 437 lacks (or has only as a control code's symbol) becomes
// '?', and `exact` (when given) is cleared.
std::string text_of(std::wstring_view wide, bool* exact = nullptr);

} // namespace plat
