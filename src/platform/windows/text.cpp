/*
 * Converts between code page 437 bytes and UTF-16, one unit per byte: codes below 128 pass
 * unchanged, the others through a table or a reverse lookup.
 */
#include "platform/windows/text.hpp"

#include <array>
#include <cstdint>

#include "platform/cp437.hpp"

namespace plat {

namespace {

// The character of each code from 128 on.
const std::array<wchar_t, 128>& high_characters() {
    // Built on the first call and kept; slot 0 holds code 128.
    static const std::array<wchar_t, 128> table = [] {
        std::array<wchar_t, 128> t{};
        for (int c = 0; c < 128; ++c) {
            Utf8Decoder d;
            for (char b : cp437_glyph(static_cast<std::uint8_t>(128 + c)))
                if (d.feed(static_cast<std::uint8_t>(b)) == Utf8Decoder::Step::Done)
                    t[static_cast<std::size_t>(c)] = static_cast<wchar_t>(d.value());
        }
        return t;
    }();
    return table;
}

} // namespace

std::wstring wide_of(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text) {
        // A plain char may be negative, so it goes through unsigned: byte 0x82 becomes 130 and
        // takes slot 2.
        auto c = static_cast<std::uint8_t>(ch);
        out += c < 128 ? static_cast<wchar_t>(c) : high_characters()[c - 128u];
    }
    return out;
}

std::string text_of(std::wstring_view wide, bool* exact) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        if (w < 128) {
            out += static_cast<char>(w);
            continue;
        }
        int code = cp437_from_unicode(static_cast<char32_t>(w));
        // Units below 128 were handled above; a lower code here would put a control code in a
        // symbol's place.
        if (code >= 128) {
            out += static_cast<char>(code);
        } else {
            out += '?';
            if (exact) *exact = false;
        }
    }
    return out;
}

} // namespace plat
