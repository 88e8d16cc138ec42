// The UTF-8 form of a Unicode character, for what the tests read back as text (the emulator's
// cells).
#pragma once

#include <string>

namespace support {

inline void append_utf8(std::string& out, char32_t u) {
    auto byte = [](char32_t v) { return static_cast<char>(v); };
    if (u < 0x80) {
        out += byte(u);
    } else if (u < 0x800) {
        out += byte(0xC0 | (u >> 6));
        out += byte(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += byte(0xE0 | (u >> 12));
        out += byte(0x80 | ((u >> 6) & 0x3F));
        out += byte(0x80 | (u & 0x3F));
    } else {
        out += byte(0xF0 | (u >> 18));
        out += byte(0x80 | ((u >> 12) & 0x3F));
        out += byte(0x80 | ((u >> 6) & 0x3F));
        out += byte(0x80 | (u & 0x3F));
    }
}

} // namespace support
