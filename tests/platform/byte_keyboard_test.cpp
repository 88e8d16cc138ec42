/*
 * Feeds scripted bytes through a fake input into a ByteKeyboard and compares the keys that come
 * out. The keyboard may read further than the key it returns, so the tests also check what it
 * holds back: that must count as waiting, and must go when typeahead is discarded.
 */
#include "platform/vt/byte_keyboard.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

#include "support/fakes.hpp"
#include "support/key_names.hpp"

namespace plat {
namespace {

using namespace std::literals;

// Takes ch as an int so that callers can pass 10, '[' or 0xE2 alike; the cast is needed because
// braces refuse a narrowing conversion.
Key K(KeyKind kind, int ch = 0, bool glyph = false) {
    return {kind, static_cast<std::uint8_t>(ch), glyph};
}

std::vector<Key> keys_until_end(Keyboard& keyboard) {
    std::vector<Key> keys;
    // The bound turns a keyboard that never reports the end into a failed test, not a hang.
    for (int guard = 0; guard < 100; ++guard) {
        Key k = keyboard.next_key();
        if (k.kind == KeyKind::EndOfInput) return keys;
        keys.push_back(k);
    }
    ADD_FAILURE() << "no end of input";
    return keys;
}

TEST(ByteKeyboard, TheModeDecidesHowTheSameBytesAreRead) {
    using enum KeyKind;
    struct Case {
        KeyboardMode mode;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {KeyboardMode::Console, {K(Left), K(Enter), K(Char, 10)}},
        // A stream has no escape sequences, and its line may end at CR LF.
        {KeyboardMode::Stream, {K(Esc), K(Char, '['), K(Char, 'D'), K(Enter)}},
    };
    for (const Case& c : cases) {
        // A fresh input and keyboard for each mode, so nothing held back carries over.
        fake::FakeInput in;
        in.push("\x1b[D\r\n"sv);
        ByteKeyboard keyboard(in);
        keyboard.set_mode(c.mode);
        EXPECT_EQ(keys_until_end(keyboard), c.keys) << static_cast<int>(c.mode);
    }
}

TEST(ByteKeyboard, TheRestOfABrokenCharacterIsWaitingInAStream) {
    fake::FakeInput in;
    // The first two bytes of a three-byte character, whose third never comes.
    in.push("\xe2\x82"sv);
    ByteKeyboard keyboard(in);
    EXPECT_EQ(keyboard.next_key(), K(KeyKind::Char, 0xE2, true));
    EXPECT_FALSE(in.byte_waiting());
    EXPECT_TRUE(keyboard.key_waiting()) << "the second byte is a key of its own, read already";
    EXPECT_EQ(keyboard.next_key(), K(KeyKind::Char, 0x82, true));
    EXPECT_TRUE(keyboard.key_waiting()) << "the input's end, which broke the character";
    EXPECT_EQ(keyboard.next_key(), K(KeyKind::EndOfInput));
}

// What the terminal's decoder held back of a sequence is typeahead too.
TEST(ByteKeyboard, DiscardingTypeaheadDropsWhatTheDecoderHeldBack) {
    fake::FakeInput in;
    in.push("\x1b\x1bx"sv); // Esc, then Alt-x held back
    in.push_timeout();
    in.push("k"sv);
    ByteKeyboard keyboard(in);
    keyboard.set_mode(KeyboardMode::Console);
    EXPECT_EQ(keyboard.next_key(), K(KeyKind::Esc));
    keyboard.discard_typeahead();
    EXPECT_EQ(in.discards, 1);
    // The fake still delivers k after the discard, so the missing Alt-x was dropped by the
    // keyboard itself.
    EXPECT_EQ(keyboard.next_key(), K(KeyKind::Char, 'k'));
}

} // namespace
} // namespace plat
