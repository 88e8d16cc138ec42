// UTF-8 to UTF-16 and back, for texts at the Win32 calls.
#pragma once

#include <string>

namespace plat {

std::wstring wide_of(const std::string& utf8);
std::string utf8_of(const std::wstring& wide);

} // namespace plat
