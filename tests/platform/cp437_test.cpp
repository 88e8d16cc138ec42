#include "platform/cp437.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace plat {
namespace {

// A few glyphs by their UTF-8 bytes: one, two and three bytes long, and both ends.
TEST(Cp437Glyph, KnownGlyphsHaveTheirUtf8Bytes) {
    struct Case {
        int code;
        std::string_view bytes;
    };
    const Case cases[] = {
        {0x00, " "},            // code 0 shows as a blank cell
        {0x01, "\xE2\x98\xBA"}, // white smiling face
        {'A', "A"},
        {0x7F, "\xE2\x8C\x82"}, // house
        {0x80, "\xC3\x87"},     // C cedilla
        {0xDB, "\xE2\x96\x88"}, // full block
        {0xFF, "\xC2\xA0"},     // no-break space
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(c.code)), c.bytes) << "code " << c.code;
}

// One character of each UTF-8 length, at the edges where the length changes, in the encoder
// that reads the emulator's cells back as text.
TEST(Utf8, AppendWritesEachLengthsBytes) {
    struct Case {
        char32_t u;
        std::string_view bytes;
    };
    const Case cases[] = {
        {U'\u007F', "\x7F"},
        {U'\u0080', "\xC2\x80"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\uFFFD', "\xEF\xBF\xBD"},
        {U'\U00010000', "\xF0\x90\x80\x80"},
        {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        support::append_utf8(out, c.u);
        EXPECT_EQ(out, "x" + std::string(c.bytes)) << std::hex << static_cast<unsigned>(c.u);
    }
}

// Every code's bytes are one whole UTF-8 character, and that character leads back to the code.
TEST(Cp437Glyph, EveryCodeDecodesToOneCharacterThatMapsBack) {
    for (int code = 1; code < 256; ++code) {
        SCOPED_TRACE(code);
        std::string_view bytes = cp437_glyph(static_cast<std::uint8_t>(code));
        ASSERT_FALSE(bytes.empty());
        Utf8Decoder d;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            ASSERT_EQ(d.feed(static_cast<std::uint8_t>(bytes[i])), Utf8Decoder::Step::Need);
        ASSERT_EQ(d.feed(static_cast<std::uint8_t>(bytes.back())), Utf8Decoder::Step::Done);
        EXPECT_EQ(cp437_from_unicode(d.value()), code);
    }
}

} // namespace
} // namespace plat
