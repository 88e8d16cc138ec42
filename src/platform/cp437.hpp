// Code page 437, the character set of the screen and of the save file's texts, against the
// UTF-8 that Linux terminals and file names use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The UTF-8 form of the glyph that code page 437 shows for code c (all 256 codes, the
// symbols of 1-31 and 127 included; 0 is a blank).
std::string_view cp437_glyph(std::uint8_t c);

// The code page 437 code of a Unicode character, or -1 when it has none. Codes 1-31 and 127
// are found by their symbols (U+263A is 1); U+0020-U+007E are themselves.
int cp437_from_unicode(char32_t u);

// Text of code page 437 codes to UTF-8: codes below 128 as they are, the others by glyph.
std::string cp437_to_utf8(std::string_view text);

// A character set other than UTF-8 that the user's text is exchanged in (the terminal, the
// streams, file names): the locale's, when it names one (use_locale_charset, backend.hpp).
struct Charset {
    // The bytes of each code page 437 glyph in the set; "?" for a glyph the set lacks.
    std::array<std::string, 256> glyphs;
    // The character of each byte 0x80-0xFF on its own; 0 where it is none.
    std::array<char32_t, 128> high{};
};

// The set in use from now on, in the platform in use; nullptr (the start) is UTF-8. The set
// must outlive its use.
void use_charset(const Charset* set);

// The glyph of code c in the set in use (UTF-8: cp437_glyph).
std::string_view glyph(std::uint8_t c);
// Text of code page 437 codes in the set in use: codes below 128 as they are.
std::string cp437_to_text(std::string_view text);

// Assembles UTF-8 one byte at a time.
class Utf8Decoder {
  public:
    enum class Step { Need, Done, Invalid };
    // Done: the character is in value(). Invalid: the bytes so far form no character; the
    // decoder has started afresh (the byte that broke the sequence is dropped as well).
    Step feed(std::uint8_t b);
    char32_t value() const { return value_; }
    bool in_sequence() const { return need_ > 0; }

  private:
    char32_t value_ = 0;
    int need_ = 0;
    char32_t min_ = 0;
};

// Assembles one character of the set in use from its bytes: UTF-8 by Utf8Decoder, any other
// set a byte at a time.
class CharDecoder {
  public:
    using Step = Utf8Decoder::Step;
    Step feed(std::uint8_t b);
    char32_t value() const { return value_; }
    bool in_sequence() const { return utf8_.in_sequence(); }

  private:
    Utf8Decoder utf8_;
    char32_t value_ = 0;
};

} // namespace plat
