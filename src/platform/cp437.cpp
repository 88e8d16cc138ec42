/*
 * Turns one-byte character codes into text and text bytes back into characters. In both directions
 * the charset pointer in current() decides the form: while it is null, codes go out as the UTF-8
 * of the glyph table below and input is decoded as UTF-8; otherwise the set's own tables serve
 * both. cp437_glyph and cp437_to_utf8 ignore that pointer. The decoders take one byte per call and
 * keep their state between calls, so a character's bytes must be fed in order; the Unicode value
 * they end with is what cp437_from_unicode maps to a code.
 */
#include "platform/cp437.hpp"

#include "platform/platform.hpp"

#include <array>
#include <cstdint>

namespace plat {

namespace {

// The glyphs of code page 437 in order; code 0 is a blank cell.
constexpr std::array<char32_t, 256> Glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The UTF-8 bytes of one character, worked out by the compiler where it can.
struct Utf8Bytes {
    char bytes[4];
    // Needed because bytes holds no terminating zero.
    std::uint8_t size;
};

// Picks the shortest form by range: the first byte carries the length mark and the top bits, each
// later one 0x80 plus six bits. U+2502 (code 0xB3) gives E2 94 82.
constexpr Utf8Bytes utf8_bytes(char32_t u) {
    auto byte = [](char32_t v) { return static_cast<char>(v); };
    if (u < 0x80) return {{byte(u)}, 1};
    if (u < 0x800) return {{byte(0xC0 | (u >> 6)), byte(0x80 | (u & 0x3F))}, 2};
    if (u < 0x10000)
        return {{byte(0xE0 | (u >> 12)), byte(0x80 | ((u >> 6) & 0x3F)), byte(0x80 | (u & 0x3F))},
                3};
    return {{byte(0xF0 | (u >> 18)), byte(0x80 | ((u >> 12) & 0x3F)),
             byte(0x80 | ((u >> 6) & 0x3F)), byte(0x80 | (u & 0x3F))},
            4};
}

// Every glyph's bytes, made once by the compiler rather than at every start.
constexpr auto Utf8Glyphs = [] {
    std::array<Utf8Bytes, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = utf8_bytes(Glyphs[c]);
    return table;
}();

} // namespace

std::string_view cp437_glyph(std::uint8_t c) {
    // Must stay a reference: the returned view points into the static table, and a local copy
    // would leave it dangling.
    const Utf8Bytes& g = Utf8Glyphs[c];
    return {g.bytes, g.size};
}

// Returns a code from 0 to 255, or -1 when no glyph matches. Control characters and ASCII keep
// their value, so U+000A gives 10 and not the glyph at that place in the table.
int cp437_from_unicode(char32_t u) {
    if (u < 0x20 || u == 0x7F) return static_cast<int>(u);
    if (u < 0x7F) return static_cast<int>(u);
    // Codes 0 and 0x20 are both blanks in the table and are left out of the search.
    for (int c = 1; c < 256; ++c)
        if (c != 0x20 && Glyphs[c] == u) return c;
    // Look-alikes that other character sets use for the same letters.
    switch (u) {
    case U'\u03B2': return 0xE1; // beta for sharp s
    case U'\u03BC': return 0xE6; // Greek mu for micro sign
    case U'\u2126': return 0xEA; // ohm sign for Omega
    default: return -1;
    }
}

namespace {

// ASCII as it is, and each code from 128 on in the form `high` gives it.
template <typename High> std::string with_high_codes(std::string_view text, High high) {
    std::string out;
    // A lower bound only: a high code can take several bytes, and the string then grows.
    out.reserve(text.size());
    for (char ch : text) {
        // Without the cast, a signed char would make codes from 128 on negative, and they would
        // pass the ASCII test.
        auto c = static_cast<std::uint8_t>(ch);
        if (c < 128)
            out += static_cast<char>(c);
        else
            out += high(c);
    }
    return out;
}

} // namespace

// Codes below 128 stay single bytes, so "\n" remains a line end here, while cp437_glyph(10) would
// give a symbol.
std::string cp437_to_utf8(std::string_view text) {
    return with_high_codes(text, cp437_glyph);
}

// Only the pointer is kept, so the set must outlive its use; null returns to UTF-8.
void use_charset(const Charset* set) {
    current().charset = set;
}

std::string_view glyph(std::uint8_t c) {
    return current().charset ? std::string_view(current().charset->glyphs[c]) : cp437_glyph(c);
}

std::string cp437_to_text(std::string_view text) {
    if (!current().charset) return cp437_to_utf8(text);
    return with_high_codes(
        text, [](std::uint8_t c) { return std::string_view(current().charset->glyphs[c]); });
}

CharDecoder::Step CharDecoder::feed(std::uint8_t b) {
    if (!current().charset) {
        Step s = utf8_.feed(b);
        value_ = utf8_.value();
        return s;
    }
    if (b < 0x80) {
        value_ = b;
        return Step::Done;
    }
    // In a single-byte set each byte is complete, so Need never occurs on this path; a 0 entry
    // marks a byte without a character.
    value_ = current().charset->high[b - 0x80];
    return value_ != 0 ? Step::Done : Step::Invalid;
}

// need_ counts the continuation bytes still due, and value_ collects the bits. E2 94 82 runs 0x2,
// 0x94, 0x2502, with Done on the last byte.
Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t b) {
    if (need_ == 0) {
        if (b < 0x80) {
            value_ = b;
            return Step::Done;
        }
        // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF;
        // a continuation byte cannot begin a character.
        if (b >= 0xC2 && b <= 0xDF) {
            value_ = b & 0x1F;
            need_ = 1;
            min_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            value_ = b & 0x0F;
            need_ = 2;
            min_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            value_ = b & 0x07;
            need_ = 3;
            min_ = 0x10000;
        } else {
            return Step::Invalid;
        }
        return Step::Need;
    }
    // The broken sequence is dropped and the next call starts afresh. The byte that broke it is
    // not decoded here.
    if ((b & 0xC0) != 0x80) {
        need_ = 0;
        return Step::Invalid;
    }
    value_ = (value_ << 6) | (b & 0x3F);
    if (--need_ > 0) return Step::Need;
    // min_ catches overlong forms: E0 80 80 yields 0, below 0x800. F4 90 80 80 would be 0x110000,
    // and ED A0 80 the surrogate 0xD800. need_ is already 0, so decoding restarts cleanly after a
    // refusal.
    if (value_ < min_ || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF))
        return Step::Invalid;
    return Step::Done;
}

} // namespace plat
