/*
 * Feeds scripted keys and raw bytes to the console's answer line editor and checks the text it
 * returns, the screen rows, the cursor and the bells. Input is queued in a support::World,
 * read_answer_line or ask_text consumes it, and the results are read back from the World and from
 * the shared con::console(). Scripts go in through push_script, where some bytes stand for events
 * such as a pause; tests of redirected bytes use push, where a byte is just input. Calls expected
 * to end the program run inside run_to_end, which hands back the exit status.
 */
#include "console/line_editor.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_model.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "support/chunked_input.hpp"
#include "support/world.hpp"

namespace {

using namespace std::literals;

// Fills a text up to the full screen width, because World::row returns the row with its trailing
// blanks. A text longer than con::Cols would be cut here, so it suits single rows only.
std::string padded(std::string s) {
    s.resize(con::Cols, ' ');
    return s;
}

// The count comes first, as in the string constructor. The parentheses matter: with braces the two
// arguments would be taken as a list of characters.
std::string times(std::size_t n, char c) {
    return std::string(n, c);
}

// Bells rung while waiting went out with the screen; the rest are still pending.
long bells_rung(const support::World& w) {
    // Both places have to be added up: a pause in the script makes the editor wait, and the bells
    // rung before it are then no longer in pending.bells.
    return std::count(w.terminal.out.begin(), w.terminal.out.end(), '\a') +
           con::console().pending.bells;
}

// The byte sequences a terminal sends for these keys. They are plain pointers, so an expression
// that joins them needs a std::string on one side, hence the s suffix on the first literal in the
// tests below.
constexpr const char* Left = "\x1b[D";
constexpr const char* Right = "\x1b[C";
constexpr const char* Home = "\x1b[H";
constexpr const char* End = "\x1b[F";
constexpr const char* Ins = "\x1b[2~";
constexpr const char* Del = "\x1b[3~";
constexpr const char* CtrlLeft = "\x1b[1;5D";
constexpr const char* CtrlRight = "\x1b[1;5C";
constexpr const char* CtrlEnd = "\x1b[1;5F";
// The pause after the ESC byte makes it a key by itself. Without it, Esc followed by "x" would
// arrive as Alt-x, which rings the bell and erases nothing.
constexpr const char* Esc = "\x1b\xfe";

// GoogleTest builds a new fixture object for each test, so every TEST_F starts with its own World
// and an answer begins at the top of the screen unless the test moves the cursor.
class LineEditor : public ::testing::Test {
  protected:
    support::World w;

    // Types the script behind "? " on row 1.
    std::string answer(std::string_view script) {
        // The prompt fills two columns, so an answer on an empty row starts in column 3 and 78
        // characters of it fit on that row.
        con::print_text("? ", false);
        // The whole script must be queued before the read begins. It has to end in Enter, or in a
        // key that stops the program, as nothing more is added while the editor runs.
        w.input.push_script(script);
        return con::read_answer_line();
    }
    long bells() const { return bells_rung(w); }
};

// One row of the key table. The script holds everything typed including the final Enter, and text
// is the expected answer in code page 437 bytes, so an e acute typed as C3 A9 is expected as 82.
struct KeyCase {
    const char* name;
    std::string script;
    std::string text;
    // Rows that leave this out expect silence, so a key that starts to ring by mistake fails its
    // row even when the text is right.
    int bells = 0;
};

// Most rows end by typing X, which shows in the returned text where the cursor stood and whether
// insert mode was on. "abc", Left, Left, X gives "aXc": the cursor went from 3 to 1 and X replaced
// b.
TEST(LineEditorKeys, EachKeyOfTheTable) {
    // A hex escape swallows every hex digit behind it, so a literal is split where a letter from a
    // to f or a digit follows: "\x7f" "a" is two characters, "\x7fa" would be one escape out of
    // range. A Tab traced: after "a" the cursor is at 1, so 7 blanks lead to 8. Backspace with
    // insert on: "abcd" at 2 loses b, then X is pushed in before c, giving "aXcd".
    const KeyCase cases[] = {
        {"typing", "abc\r", "abc"},
        {"Enter anywhere returns the whole text", "abc"s + Home + "\r", "abc"},
        {"Ctrl-M is Enter", "abc\x0d", "abc"},
        {"overwrite from Home", "abc"s + Home + "X\r", "Xbc"},
        {"Ctrl-K is Home", "abc\x0bX\r", "Xbc"},
        {"insert from Home", "abc"s + Home + Ins + "XY\r", "XYabc"},
        {"Ctrl-R is Ins", "abc\x0b\x12X\r", "Xabc"},
        {"Ins twice is overwrite", "abc"s + Home + Ins + Ins + "X\r", "Xbc"},
        {"Left", "abc"s + Left + Left + "X\r", "aXc"},
        {"Ctrl-] is Left", "abc\x1d\x1dX\r", "aXc"},
        {"Left at 0 stays", "ab"s + Home + Left + "X\r", "Xb"},
        {"Right inside the text", "abc"s + Home + Right + "X\r", "aXc"},
        {"Right at the end adds a blank", "ab"s + Right + "c\r", "ab c"},
        {"Ctrl-\\ is Right", "ab\x1c\x1c\r", "ab  "},
        {"Backspace", "abc\x7f\r", "ab"},
        {"Ctrl-H is Backspace", "abc\x08\x08X\r", "aX"},
        {"Backspace inside", "abcd"s + Left + "\x7f\r", "abd"},
        {"Backspace at 0 deletes the first character", "abc"s + Home + "\x7f\r", "bc"},
        {"Backspace on an empty text",
         "\x7f\x7f"
         "a\r",
         "a"},
        {"Del", "abcd"s + Home + Del + "\r", "bcd"},
        {"Del at the end", "abc"s + Del + "\r", "abc"},
        {"Ctrl-Left to the previous word", "foo bar"s + CtrlLeft + "X\r", "foo Xar"},
        {"Ctrl-Left twice", "foo bar"s + CtrlLeft + CtrlLeft + "X\r", "Xoo bar"},
        {"Ctrl-Left inside a word", "foo bar"s + Left + CtrlLeft + "X\r", "foo Xar"},
        {"Ctrl-Left with no word before", "  ab"s + Home + Right + CtrlLeft + "X\r", "X ab"},
        {"Ctrl-B is Ctrl-Left", "ab,cd\x02X\r", "ab,Xd"},
        {"Ctrl-Right to the next word", "foo bar"s + Home + CtrlRight + "X\r", "foo Xar"},
        {"Ctrl-Right skips punctuation", "ab.,cd"s + Home + CtrlRight + "X\r", "ab.,Xd"},
        {"Ctrl-Right from the last word to the end",
         "foo bar"s + Home + CtrlRight + CtrlRight + "X\r", "foo barX"},
        {"Ctrl-F is Ctrl-Right", "a b\x0b\x06X\r", "a X"},
        {"End", "abc"s + Home + End + "X\r", "abcX"},
        {"Ctrl-N is End", "abc\x0b\x0eX\r", "abcX"},
        {"Ctrl-End erases to the end", "abcdef"s + Home + Right + Right + CtrlEnd + "\r", "ab"},
        {"Ctrl-E is Ctrl-End", "abcdef\x0b\x1c\x05\r", "a"},
        {"Esc erases the whole text", "abc"s + Esc + "x\r", "x"},
        {"Ctrl-U is Esc", "abc\x15x\r", "x"},
        {"Tab to the next multiple of 8", "a\tb\r", "a       b"},
        {"Ctrl-I is Tab, 8 blanks at a multiple", "abcdefgh\x09|\r", "abcdefgh        |"},
        {"Tab in overwrite mode replaces", "abcdefghij"s + Home + "\t\r", "        ij"},
        {"Ctrl-J does nothing", "a\nb\r", "ab"},
        {"F-keys do nothing",
         "a\x1bOP\x1b[24~"
         "b\r",
         "ab"},
        {"control characters are characters",
         "a\x01\x04\x0f\x10\x11\x13\x16\x1a"
         "b\r",
         "a\x01\x04\x0f\x10\x11\x13\x16\x1a"
         "b"},
        {"code page 437 letters", "caf\xc3\xa9\r", "caf\x82"},
        {"a typed heart is a character, not Ctrl-C", "\xe2\x99\xa5\r", "\x03"},
        {"Left turns insert off", "ab"s + Home + Right + Ins + Left + "X\r", "Xb"},
        {"Home turns insert off", "ab"s + Ins + Home + "X\r", "Xb"},
        {"Backspace keeps insert on", "abcd"s + Home + Right + Right + Ins + "\x7fX\r", "aXcd"},
        {"Del keeps insert on", "abcd"s + Home + Ins + Del + "X\r", "Xbcd"},
        {"Tab keeps insert on", "ab"s + Home + Ins + "\tX\r", "        Xab"},
        {"Ctrl-T keeps insert on", "ab"s + Home + Ins + "\x14\x14X\r", "Xab"},
        {"Ctrl-J turns insert off", "ab"s + Home + Ins + "\nX\r", "Xb"},
        {"a resize changes nothing",
         "ab\xfd"
         "c\r",
         "abc"},
        {"Up", "ab\x1b[Ac\r", "abc", 1},
        {"Down", "ab\x1b[Bc\r", "abc", 1},
        {"PgUp PgDn",
         "ab\x1b[5~\x1b[6~"
         "c\r",
         "abc", 2},
        {"Ctrl-Home Ctrl-PgUp Ctrl-PgDn",
         "ab\x1b[1;5H\x1b[5;5~\x1b[6;5~"
         "c\r",
         "abc", 3},
        {"Shift-Tab", "ab\x1b[Zc\r", "abc", 1},
        {"modified F-keys",
         "ab\x1b[1;2P\x1b[15;5~"
         "c\r",
         "abc", 2},
        {"Alt with a letter or digit",
         "ab\x1bx\x1b"
         "1c\r",
         "abc", 2},
        {"Ctrl-G Ctrl-L Ctrl-^ Ctrl-_",
         "ab\x07\x0c\x1e\x1f"
         "c\r",
         "abc", 4},
        {"unknown keys",
         "ab\x1b[99~\xe2\x82\xac"
         "c\r",
         "abc", 2},
        {"bell keys leave insert mode alone", "ab"s + Home + Ins + "\x1b[AX\r", "Xab", 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each row keeps the screen, the cursor and the pending bells of one case
        // out of the next.
        support::World fresh;
        fresh.input.push_script(c.script);
        con::print_text("? ", false);
        EXPECT_EQ(con::read_answer_line(), c.text);
        // Reading only the pending count is enough here, since no row that expects a bell has a
        // pause in its script.
        EXPECT_EQ(con::console().pending.bells, c.bells);
        // Comparing the full width also catches characters left behind by an erase: after "abc",
        // Esc, "x" the row must be "? x" and 77 blanks.
        EXPECT_EQ(fresh.row(1), padded("? " + c.text)) << "the screen shows the text";
        EXPECT_FALSE(con::console().cursor_visible);
    }
}

TEST_F(LineEditor, LengthLimitOf255) {
    // 255 characters, then a 256th: refused with the bell; Backspace makes room again.
    EXPECT_EQ(answer(times(255, 'x') + End + "y\x7fz\r"), times(254, 'x') + "z");
    // The single bell belongs to y. Backspace brings the text down to 254, so z is taken as
    // character 255 without a sound.
    EXPECT_EQ(bells(), 1);
}

// Overwriting changes characters without adding any, so a full text still accepts it. Traced: "ab"
// replaces offsets 0 and 1, Right steps over the x at 2, and Tab blanks offsets 3 to 7 to reach 8,
// which leaves 255 - 8 = 247 x.
TEST_F(LineEditor, OverwriteAtTheLimitIsNoGrowth) {
    EXPECT_EQ(answer(times(255, 'x') + Home + "ab" + Right + "\t\r"),
              "abx" + times(5, ' ') + times(247, 'x'));
    EXPECT_EQ(bells(), 0);
}

// Right at the end of the text appends a blank, so at 255 characters it would be the 256th and is
// refused like a typed one.
TEST_F(LineEditor, RightAtTheLimitIsRefusedLikeABlank) {
    EXPECT_EQ(answer(times(255, 'x') + Right + "\r"), times(255, 'x'));
    EXPECT_EQ(bells(), 1);
}

// A Tab counts as a unit. Five of its six blanks would still fit, yet the text stays at 250,
// unlike pasted characters, of which those that fit are kept.
TEST_F(LineEditor, TabBeyondTheLimitIsRefusedWhole) {
    // At 250 a Tab would add 6 blanks (256 characters): none is added, one bell.
    EXPECT_EQ(answer(times(250, 'x') + End + "\t\r"), times(250, 'x'));
    EXPECT_EQ(bells(), 1);
}

// The same keys typed one by one, pasted in one read, or split anywhere: the text keeps the
// first characters that fit, and each batch that meets the limit rings once.
TEST(LineEditorLimit, BatchKeepsWhatFitsHoweverTheKeysArrive) {
    struct LimitCase {
        const char* name;
        std::string before; // the text and the editing keys, before a pause
        std::string keys;   // character keys: pasted together, one by one, or split
        std::string text;
        int refused; // keys refused, each with a bell when typed one by one
    };
    // Traced: 240 a leave room for 15 of the 60 keys, so 45 are refused. Overwriting from offset
    // 248 of 250 replaces two characters and appends five, so 7 of 9 keys are taken. Inserting
    // into 250 takes 5 of 8 and loses nothing at the right end.
    const LimitCase cases[] = {
        {"appended at the end", times(240, 'a'), times(48, 'b') + times(12, 'c'),
         times(240, 'a') + times(15, 'b'), 45},
        {"overwrite from inside grows at the end", times(250, 'a') + Left + Left,
         times(8, 'b') + "c", times(248, 'a') + times(7, 'b'), 2},
        {"overwrite within the text never meets the limit", times(255, 'a') + Home, times(20, 'b'),
         times(20, 'b') + times(235, 'a'), 0},
        {"insert pushes the rest right", times(250, 'a') + Home + Ins, times(8, 'b'),
         times(5, 'b') + times(250, 'a'), 3},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string one_by_one;
        // A pause behind each key makes it a batch of one, which is why the number of bells then
        // equals the number of keys refused.
        for (char k : c.keys) one_by_one += k + "\xfe"s;
        std::string split = c.keys;
        // Cuts the keys into a batch of three and the rest. std::string::insert throws if the
        // position lies beyond the end, so a case needs at least three keys.
        split.insert(3, "\xfe");
        for (const std::string& keys : {c.keys, one_by_one, split}) {
            support::World w;
            // The pause after the setup keys keeps them from joining the first batch of the keys
            // under test.
            w.input.push_script(c.before + "\xfe" + keys + "\r");
            con::print_text("? ", false);
            EXPECT_EQ(con::read_answer_line(), c.text);
            long bells = bells_rung(w);
            // The exact count holds only for keys typed singly. In larger batches several refusals
            // share a bell, so there the test asks only whether it rang at all.
            if (keys == one_by_one)
                EXPECT_EQ(bells, c.refused);
            else
                EXPECT_EQ(bells > 0, c.refused > 0) << bells;
        }
    }
}

// The first batch finds room for 5 of its 16 and rings for the rest together; "abcde" finds none
// and rings again.
TEST_F(LineEditor, EachBatchAtTheLimitRingsOnce) {
    // 250 typed, then 16 and 5 that each arrive together.
    EXPECT_EQ(answer(times(250, 'x') + "\xfe" + times(16, 'y') + "\xfe" + "abcde\r"),
              times(250, 'x') + times(5, 'y'));
    EXPECT_EQ(bells(), 2);
}

// Prompt and 78 a fill row 1 to column 80, so the 22 b start at column 1 of row 2 and leave the
// cursor in column 23.
TEST_F(LineEditor, TextRunsOverRowsAndEscClearsThemAll) {
    std::string long_text = times(78, 'a') + times(22, 'b');
    EXPECT_EQ(answer(long_text + "\r"), long_text);
    EXPECT_EQ(w.row(1), "? " + times(78, 'a'));
    EXPECT_EQ(w.trimmed_row(2), times(22, 'b'));
    EXPECT_EQ(con::console().row, 2);
    EXPECT_EQ(con::console().col, 23);

    // Clearing also puts the cursor back at row 1, column 1, so the second answer covers the same
    // two rows and the row numbers below hold.
    con::clear_screen();
    EXPECT_EQ(answer(long_text + Esc + "ok\r"), "ok");
    EXPECT_EQ(w.trimmed_row(1), "? ok");
    EXPECT_EQ(w.trimmed_row(2), "");
}

// Column 81 means the row is full and the move to the next row is still due. It happens only when
// another character comes, so Enter here leaves the row number at 1.
TEST_F(LineEditor, EndingInColumn80LeavesTheCursorPastTheRow) {
    EXPECT_EQ(answer(times(78, 'a') + "\r"), times(78, 'a'));
    EXPECT_EQ(con::console().row, 1);
    EXPECT_EQ(con::console().col, 81);
}

// The 78 dashes and the prompt fill row 1, so the answer's start is row 2, column 1. Ctrl-U has to
// erase back to that place and leave the prompt's row alone.
TEST_F(LineEditor, AnswerBeginningPastTheRowEndGoesOnTheNextRow) {
    con::print_text(times(78, '-'), false);
    EXPECT_EQ(answer("ab\x15"
                     "cd\r"),
              "cd");
    EXPECT_EQ(w.row(1), times(78, '-') + "? ");
    EXPECT_EQ(w.trimmed_row(2), "cd");
    EXPECT_EQ(con::console().row, 2);
    EXPECT_EQ(con::console().col, 3);

    // On the window's bottom row the first character scrolls the window.
    con::locate(24, 1);
    // Fills row 24 in the same way. Row 25 is not part of the scrolling window, so typing x moves
    // this row up to 23 and the answer appears on 24.
    con::print_text(times(78, '='), false);
    EXPECT_EQ(answer("xy\r"), "xy");
    EXPECT_EQ(w.row(23), times(78, '=') + "? ");
    EXPECT_EQ(w.trimmed_row(24), "xy");
}

TEST_F(LineEditor, WindowScrollsAndTheAnswerKeepsItsStart) {
    con::locate(23, 1);
    con::print_text("above", false);
    con::locate(24, 1);
    std::string long_text = times(78, 'a') + times(22, 'b');
    // The 79th character scrolls the window, which moves the answer's start from row 24 to 23.
    // Home must follow it there for Z to replace the first a; End and two Backspaces then cut the
    // 22 b on row 24 to 20, leaving the cursor in column 21.
    EXPECT_EQ(answer(long_text + Home + "Z" + End + "\x7f\x7f\r"),
              "Z" + times(77, 'a') + times(20, 'b'));
    EXPECT_EQ(w.trimmed_row(22), "above");
    EXPECT_EQ(w.row(23), "? Z" + times(77, 'a'));
    EXPECT_EQ(w.trimmed_row(24), times(20, 'b'));
    EXPECT_EQ(con::console().row, 24);
    EXPECT_EQ(con::console().col, 21);

    // Erasing after the scroll clears back to the answer's start, now on row 23.
    con::locate(24, 1);
    EXPECT_EQ(answer(long_text + "\x15"
                                 "ok\r"),
              "ok");
    EXPECT_EQ(w.trimmed_row(23), "? ok");
    EXPECT_EQ(w.trimmed_row(24), "");
}

// The switch outlives the answer: the first Ctrl-T turns the line on, and the next answer finds it
// on and turns it off. Neither press adds a character to the text.
TEST_F(LineEditor, CtrlTSwitchesTheFunctionKeyLine) {
    // The labels stand 8 columns apart, in columns 1, 9, 17 and so on.
    std::string keys = "1       2       3       4       5       6       7       8       9       10";
    EXPECT_EQ(answer("ab\x14"
                     "c\r"),
              "abc");
    EXPECT_TRUE(con::console().fkey_line);
    EXPECT_EQ(w.trimmed_row(25), keys);
    EXPECT_EQ(w.trimmed_row(1), "? abc");
    EXPECT_EQ(answer("\x14\r"), "");
    EXPECT_FALSE(con::console().fkey_line);
    EXPECT_EQ(w.trimmed_row(25), "");
}

TEST_F(LineEditor, CtrlCShowsBreakBehindTheTextAndEnds) {
    con::print_text("Filename ", false);
    // Home and Ins leave the cursor on the a with insert on, so "*Break*" would land before or
    // over the text if it were printed at the cursor instead of behind the last character.
    int status = w.run_to_end([&] { answer("abc"s + Home + Ins + "\x03"); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w.trimmed_row(1), "Filename ? abc*Break*");
    EXPECT_EQ(w.trimmed_row(2), "Hit any key to return to system");
}

// Chunks of input with a wait before each; records the Console at every wait.
class WaitProbe : public support::ChunkedInput {
  public:
    // Holds copies of the values, because the console goes on changing after the wait.
    struct Seen {
        bool visible;
        con::CursorShape shape;
        int row, col;
        std::string out;
    };
    std::vector<Seen> seen;
    // Must be set before the first read: on_wait follows it without a check.
    plat::fake::FakeTerminal* terminal = nullptr;

    explicit WaitProbe(std::vector<std::string> chunks) : ChunkedInput(std::move(chunks)) {}

  private:
    // Runs ahead of each chunk, so a record shows what the chunks before it left behind, and there
    // are as many records as waits.
    void on_wait() override {
        const con::Console& s = con::console();
        seen.push_back({s.cursor_visible, s.shape, s.row, s.col, terminal->out});
    }
};

TEST_F(LineEditor, CursorShownWhileWaitingInTheShapeOfTheMode) {
    WaitProbe probe({"ab", Ins, "\r"});
    probe.terminal = &w.terminal;
    // From here the editor takes its keys from the probe. The object is named so that it lasts
    // until the answer has been read; a temporary would be gone at the end of this line.
    support::KeysFrom keys(probe);
    EXPECT_EQ(answer(""), "ab");
    // An assertion that ends the test, since the lines below index the records.
    ASSERT_EQ(probe.seen.size(), 3u);
    EXPECT_TRUE(probe.seen[0].visible);
    EXPECT_EQ(probe.seen[0].shape, con::CursorShape::Underline);
    // The first wait comes right behind the prompt, the second after "ab" has moved the cursor to
    // column 5, and the third after Ins has changed the shape to a block.
    EXPECT_EQ(probe.seen[0].col, 3);
    EXPECT_EQ(probe.seen[1].shape, con::CursorShape::Underline);
    EXPECT_EQ(probe.seen[1].col, 5);
    EXPECT_EQ(probe.seen[2].shape, con::CursorShape::Block);
    EXPECT_FALSE(con::console().cursor_visible);
}

TEST(LineEditorRedirected, ShowsThePromptBeforeWaiting) {
    support::World w(false);
    WaitProbe probe({"q\n"});
    probe.terminal = &w.terminal;
    support::KeysFrom keys(probe);
    EXPECT_EQ(con::ask_text("Filename "), "q");
    ASSERT_EQ(probe.seen.size(), 1u);
    // The prompt has no line end, yet it must already be out at the wait, or the user would be
    // asked for input without seeing the question.
    EXPECT_EQ(probe.seen[0].out, "Filename ? ");
    con::present();
    EXPECT_EQ(w.terminal.out, "Filename ? q\n");
}

// One redirected input and the answers that successive reads must take from it, one per line.
struct StreamCase {
    const char* name;
    std::string_view input;
    std::vector<std::string> answers;
};

TEST(LineEditorRedirected, BytesAreKeysLinesEndAtCrLfOrBoth) {
    // Traced: in E2 C3 A9 the first byte starts a sequence that C3 does not continue, so it stays
    // character E2, and C3 A9 is then decoded to 82. In "ab", E2 82, DEL, DEL the cut sequence
    // counts as two characters, and each DEL removes one of them.
    const StreamCase cases[] = {
        {"CR LF counts once", "abc\r\ndef\n"sv, {"abc", "def"}},
        {"CR alone", "a\rb\r"sv, {"a", "b"}},
        {"LF alone, an empty line between", "a\n\nb\n"sv, {"a", "", "b"}},
        {"CR CR is two lines", "a\r\rb\r"sv, {"a", "", "b"}},
        {"ESC is Esc at once",
         "ab\x1b"
         "c\n"sv,
         {"c"}},
        {"no escape sequences", "\x1b[D\n"sv, {"[D"}},
        {"DEL and BS", "ab\x7f\x08x\n"sv, {"x"}},
        {"Tab", "a\tb\n"sv, {"a       b"}},
        {"UTF-8 to code page 437", "\xc3\xa9\xe2\x99\xa5\n"sv, {"\x82\x03"}},
        // Every byte that is no part of valid UTF-8 is the code page 437 character of its
        // value, so an answer never names less than its bytes do.
        {"lead bytes that start nothing",
         "caf\x82.gsv\n\x80\xbf\xc0\xc1\xf5\xfe\xff\n"sv,
         {"caf\x82.gsv", "\x80\xbf\xc0\xc1\xf5\xfe\xff"}},
        {"a cut sequence, then a letter",
         "sav\xe9"
         "e.gsv\n\xe2\x82x\n"sv,
         {"sav\xe9"
          "e.gsv",
          "\xe2\x82x"}},
        {"a cut sequence, then a whole one", "\xe2\xc3\xa9\n"sv, {"\xe2\x82"}},
        {"a cut sequence still ends its line at LF", "\xc3\ny\n"sv, {"\xc3", "y"}},
        {"and at CR LF, once", "\xe2\x82\r\ny\n"sv, {"\xe2\x82", "y"}},
        {"a cut sequence, then an editing key",
         "ab\xe2\x82\x7f\x7f"
         "c\n"sv,
         {"abc"}},
        {"overlong forms",
         "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf\n"sv,
         {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"}},
        {"surrogates", "\xed\xa0\x80\xed\xbf\xbf\n"sv, {"\xed\xa0\x80\xed\xbf\xbf"}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80\n"sv, {"\xf4\x90\x80\x80"}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        support::World w(false, true);
        // Uses push and not push_script, since FE here is an ordinary input byte and not a pause.
        w.input.push(c.input);
        con::print_text("? ", false);
        // The answers come out of one input without a break, so the LF of a CR LF pair must be
        // remembered across two calls; otherwise "abc\r\ndef" would give an empty answer between
        // the two.
        for (const std::string& expected : c.answers) EXPECT_EQ(con::read_answer_line(), expected);
        // Only the start of the row is compared, because later answers are typed with no prompt or
        // line end between them.
        EXPECT_EQ(w.trimmed_row(1).rfind("? " + c.answers.front(), 0), 0u) << "shown as typed";
    }
}

// A character that code page 437 cannot hold stops a script at once; the answer is never
// used, and nothing after it is read.
TEST(LineEditorRedirected, CharacterOutsideCodePage437StopsWithTypeMismatch) {
    for (std::string_view input : {"caf\xe2\x82\xac.gsv\nq\n"sv, "caf\xf0\x9f\x98\x80\nq\n"sv}) {
        support::World w(false);
        w.input.push(input);
        EXPECT_EQ(w.run_to_end([] { con::ask_text("Filename "); }), 0);
        // The letters before the character have been echoed, and the message starts on a line of
        // its own behind them.
        EXPECT_EQ(w.terminal.out.rfind("Filename ? caf\nType mismatch in module ", 0), 0u)
            << w.terminal.out;
        EXPECT_TRUE(w.input.byte_waiting()) << "the rest of the input is left unread";
    }
}

TEST(LineEditorRedirected, AnswersDoNotDependOnHowTheBytesArrive) {
    struct ArrivalCase {
        const char* name;
        std::string input;
        std::vector<std::string> answers;
    };
    // In the first case 45 of the 300 characters do not fit. They must be dropped up to the line
    // end and not turn up in the next answer, which is "q".
    const ArrivalCase cases[] = {
        {"a line longer than 255",
         times(240, 'a') + times(48, 'b') + times(12, 'c') + "\nq\n",
         {times(240, 'a') + times(15, 'b'), "q"}},
        {"bytes outside UTF-8",
         "sav\xe9"
         "e.gsv\r\ncaf\x82\xe2\x82\n\xed\xa0\x80x\n",
         {"sav\xe9"
          "e.gsv",
          "caf\x82\xe2\x82", "\xed\xa0\x80x"}},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& input = c.input;
        // Whole, one byte per read, and split in two at every place.
        std::vector<std::vector<std::string>> arrivals = {{input}, {}};
        for (char b : input) arrivals[1].emplace_back(1, b);
        // Starts at 1 and stops before the end so that both parts hold at least one byte. The
        // first input has 303 bytes and so gives 302 splits.
        for (std::size_t at = 1; at < input.size(); ++at)
            arrivals.push_back({input.substr(0, at), input.substr(at)});
        for (const auto& chunks : arrivals) {
            support::World w(false, true);
            for (const std::string& chunk : chunks) {
                w.input.push(chunk);
                // The timeout puts a gap after each chunk, so the reader also meets gaps inside E2
                // 82 and between CR and LF, and neither may alter the answers.
                w.input.push_timeout();
            }
            // Stops at the first wrong answer, as the later ones would then be out of step. The
            // chunk count tells which arrival failed.
            for (const std::string& expected : c.answers)
                ASSERT_EQ(con::read_answer_line(), expected) << chunks.size() << " chunks";
        }
    }
}

TEST(LineEditorRedirected, InputEndingMidLineIsFailure62) {
    // The second input ends inside a UTF-8 sequence: its first byte is still typed.
    for (std::string_view input : {"abc"sv, "abc\xc3"sv}) {
        support::World w(false, true);
        w.input.push(input);
        con::print_text("? ", false);
        EXPECT_EQ(w.run_to_end([] { con::read_answer_line(); }), 0);
        EXPECT_EQ(w.trimmed_row(1), "? " + std::string(input));
        EXPECT_EQ(w.trimmed_row(2).rfind("Input past end of file in module ", 0), 0u)
            << w.trimmed_row(2);
        // Unlike Ctrl-C on a terminal, this ending must not ask for a key, because the input has
        // nothing left to give.
        EXPECT_EQ(w.trimmed_row(3), "") << "no key wait";
    }
}

TEST(LineEditorRedirected, LogShowsTextBeforeFailureAndBreak) {
    {
        support::World w(false);
        w.input.push("abc");
        EXPECT_EQ(w.run_to_end([] { con::ask_text("Filename "); }), 0);
        EXPECT_EQ(w.terminal.out.rfind("Filename ? abc\nInput past end of file in module ", 0), 0u)
            << w.terminal.out;
    }
    {
        support::World w(false);
        w.input.push("abc\x03");
        EXPECT_EQ(w.run_to_end([] { con::ask_text("Filename "); }), 0);
        // The whole stream is compared: the break stays on the answer's line, and no line end or
        // request for a key follows it.
        EXPECT_EQ(w.terminal.out, "Filename ? abc*Break*");
    }
}

} // namespace
