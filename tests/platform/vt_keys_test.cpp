/*
 * Feeds scripted terminal bytes to a VtKeyDecoder and compares the whole list of keys that comes
 * out with the expected one. Both tests are tables: a row goes into an input object, decode_all
 * drains it through a new decoder, and the vectors are compared, so a missing, extra or misplaced
 * key fails the row. The first table puts pauses and resizes into the byte script itself; the
 * second splits sequences into chunks with a gap in milliseconds, to test both sides of
 * EscTimeoutMs.
 */
#include "platform/vt/keys.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/chunked_input.hpp"
#include "support/fakes.hpp"
#include "support/key_names.hpp"

namespace plat {

namespace {

using namespace std::literals;

std::vector<Key> decode_all(Input& in) {
    // One decoder serves the whole script, so what it holds back after one key can affect the
    // next, but nothing carries over to another row.
    VtKeyDecoder d;
    std::vector<Key> keys;
    // The bound turns a decoder that never reports EndOfInput into a failed test instead of a
    // hang. The EndOfInput key itself is not stored, so an empty script yields an empty list.
    for (int guard = 0; guard < 1000; ++guard) {
        Key k = d.next_key(in);
        if (k.kind == KeyKind::EndOfInput) return keys;
        keys.push_back(k);
    }
    // ADD_FAILURE, unlike FAIL, may be used in a function that returns a value.
    ADD_FAILURE() << "no end of input";
    return keys;
}

Key K(KeyKind kind, int ch = 0) {
    // Braces reject a narrowing from int, hence the cast; codes must lie in 0..255 or they wrap.
    return {kind, static_cast<std::uint8_t>(ch), false};
}
Key C(int ch) {
    return K(KeyKind::Char, ch);
}
// A character that came as multi-byte UTF-8, by its code page 437 code. The flag tells it from a
// typed byte: the heart is G(3), while the control byte 3 is C(3).
Key G(int ch) {
    return {KeyKind::Char, static_cast<std::uint8_t>(ch), true};
}
Key F(int n) {
    return K(KeyKind::Function, n);
}
// The modifier is not kept: ESC [ 15;5 ~ and ESC O 2 Q give just MF(5) and MF(2).
Key MF(int n) {
    return K(KeyKind::ModifiedFunction, n);
}
// The flag stays false even for a UTF-8 letter: ESC c3 a9 is A(130), where c3 a9 alone is G(130).
Key A(int ch) {
    return K(KeyKind::Alt, ch);
}
const Key Unk = K(KeyKind::Unknown);
const Key EscKey = K(KeyKind::Esc);

struct Case {
    const char* name;
    // Needs the sv suffix in the table: one script starts with a zero byte, and a conversion from
    // a plain char pointer would stop there.
    std::string_view script;
    std::vector<Key> keys;
};

TEST(VtKeyDecoder, DecodesBytesAndSequences) {
    using enum KeyKind;
    // In a script, fe stands for a pause longer than the timeout and fd for a resize. Some
    // literals are split because a hex escape takes in every hex digit that follows: "\xfe" joined
    // to "a" would be read as one escape.
    const Case cases[] = {
        {"printable", "a~ "sv, {C('a'), C('~'), C(' ')}},
        {"CR is Enter", "\r"sv, {K(Enter)}},
        {"DEL and BS are Backspace", "\x7f\x08"sv, {K(Backspace), K(Backspace)}},
        {"other control bytes are Char",
         "\x00\x03\x09\x0a\x14\x1c\x1d\x1e\x1f"sv,
         {C(0), C(3), C(9), C(10), C(20), C(28), C(29), C(30), C(31)}},
        {"lone ESC after the timeout",
         "\x1b\xfe"
         "a"sv,
         {EscKey, C('a')}},
        {"ESC at the end of the input", "\x1b"sv, {EscKey}},
        {"ESC twice", "\x1b\x1b\xfe"sv, {EscKey, EscKey}},
        {"ESC then a resize", "\x1b\xfd"sv, {EscKey, K(Resized)}},
        // rxvt's Alt with an editing key: one key that means nothing here.
        {"ESC ESC [ A and friends are one key each",
         "\x1b\x1b[A\x1b\x1b[1;5D\x1b\x1bOA\x1b\x1b[3~z"sv,
         {Unk, Unk, Unk, Unk, C('z')}},
        {"ESC twice, then a letter: Esc and Alt with the letter", "\x1b\x1bx"sv, {EscKey, A('x')}},
        {"ESC twice, then Enter", "\x1b\x1b\r"sv, {EscKey, EscKey, K(Enter)}},
        {"ESC typed ahead of a control key keeps both",
         "\x1b\r\x1b\x03"sv,
         {EscKey, K(Enter), EscKey, C(3)}},
        {"Alt with a letter and a digit",
         "\x1bx\x1b"
         "5"sv,
         {A('x'), A('5')}},
        {"Alt-[ and Alt-O are ESC [ and ESC O alone", "\x1b[\xfe\x1bO\xfe"sv, {A('['), A('O')}},
        {"Alt with a UTF-8 letter", "\x1b\xc3\xa9"sv, {A(130)}},
        {"arrows, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D"sv, {K(Up), K(Down), K(Right), K(Left)}},
        {"arrows, SS3", "\x1bOA\x1bOB\x1bOC\x1bOD"sv, {K(Up), K(Down), K(Right), K(Left)}},
        {"Home and End in every form",
         "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"sv,
         {K(Home), K(End), K(Home), K(End), K(Home), K(End), K(Home), K(End)}},
        {"Ins Del PgUp PgDn",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"sv,
         {K(Insert), K(Delete), K(PageUp), K(PageDown)}},
        {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS"sv, {F(1), F(2), F(3), F(4)}},
        {"F1-F12, CSI n ~",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"
         "\x1b[23~\x1b[24~"sv,
         {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12)}},
        {"F1-F5, Linux console",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"sv,
         {F(1), F(2), F(3), F(4), F(5)}},
        {"xterm Ctrl forms",
         "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"sv,
         {K(CtrlLeft), K(CtrlRight), K(CtrlHome), K(CtrlEnd), K(CtrlPageUp), K(CtrlPageDown)}},
        {"older Ctrl forms", "\x1b[5D\x1bO5C\x1bOd"sv, {K(CtrlLeft), K(CtrlRight), K(CtrlLeft)}},
        {"modified function keys",
         "\x1b[1;2P\x1b[15;5~\x1bO2Q\x1b[25~\x1b[24;3~"sv,
         {MF(1), MF(5), MF(2), MF(25), MF(12)}},
        {"Shift alone leaves an arrow, Alt makes it meaningless",
         "\x1b[1;2D\x1b[1;3C"sv,
         {K(Left), Unk}},
        {"Shift-Tab", "\x1b[Z"sv, {K(ShiftTab)}},
        {"unknown sequences are consumed whole",
         "\x1b[200~x\x1b[?1;2cy\x1b[1;5Xz\x1bOzq\x1b[99~\x1b[[Zw\x1b[1 qv"sv,
         {Unk, C('x'), Unk, C('y'), Unk, C('z'), Unk, C('q'), Unk, Unk, C('w'), Unk, C('v')}},
        {"a control byte ends a broken sequence and counts itself",
         "\x1b[1\r\x1bO\x03"sv,
         {Unk, K(Enter), Unk, C(3)}},
        {"a pause ends a broken sequence",
         "\x1b[1;\xfe"
         "a"sv,
         {Unk, C('a')}},
        {"a long parameter run", "\x1b[1111111111111111111111111111111111~b"sv, {Unk, C('b')}},
        {"UTF-8 in code page 437", "\xc3\xa9\xe2\x98\xba\xe2\x99\xa5"sv, {G(130), G(1), G(3)}},
        {"UTF-8 outside code page 437",
         "\xe2\x82\xac\x1b\xe2\x82\xac"sv,
         {K(KeyKind::Unmappable), Unk}},
        {"invalid UTF-8", "\xff\x80"sv, {Unk, Unk}},
        {"a cut UTF-8 sequence keeps the byte that cut it",
         "\xc3"
         "a\xe2\x82\x1b\xfe"sv,
         {Unk, C('a'), Unk, EscKey}},
        {"a UTF-8 sequence cut by a pause",
         "\xc3\xfe"
         "b"sv,
         {Unk, C('b')}},
        {"resize",
         "a\xfd"
         "b"sv,
         {C('a'), K(Resized), C('b')}},
        {"nothing", ""sv, {}},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what names the failing
        // row.
        SCOPED_TRACE(c.name);
        fake::FakeInput in;
        in.push_script(c.script);
        EXPECT_EQ(decode_all(in), c.keys);
    }
}

TEST(VtKeyDecoder, SequencesSplitOverReadsWithinTheTimeout) {
    using enum KeyKind;
    struct Split {
        std::vector<std::string> chunks;
        int gap_ms;
        std::vector<Key> keys;
    };
    // With three chunks the two half-timeout gaps add up to about a full timeout, yet one key is
    // expected: the wait is not measured over the whole sequence.
    const Split cases[] = {
        {{"\x1b[", "1;5D"}, EscTimeoutMs / 2, {K(CtrlLeft)}},
        {{"\x1b", "OP"}, EscTimeoutMs / 2, {F(1)}},
        {{"\x1b[1", ";5", "C"}, EscTimeoutMs / 2, {K(CtrlRight)}},
        {{"\xc3", "\xa9"}, EscTimeoutMs / 2, {G(130)}},
        {{"\x1b", "x"}, EscTimeoutMs / 2, {A('x')}},
        // Later than the timeout, the ESC was the Esc key and what follows is typed.
        {{"\x1b", "[A"}, EscTimeoutMs * 2, {EscKey, C('['), C('A')}},
    };
    for (const Split& c : cases) {
        // Reads the first two chunks unchecked, so a row must have at least two.
        SCOPED_TRACE(c.chunks[0] + "|" + c.chunks[1]);
        support::ChunkedInput in(c.chunks, c.gap_ms);
        EXPECT_EQ(decode_all(in), c.keys);
    }
}

} // namespace
} // namespace plat
