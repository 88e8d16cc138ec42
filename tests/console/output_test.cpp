/*
 * Checks where console printing puts text and numbers on an 80-column screen of 25 rows, and which
 * bytes it sends when standard output is redirected. Each test that prints builds a World, whose
 * terminal, shell and input stand in for the real ones, then drives the console through its public
 * calls. Screen tests read rows back with trimmed_row and the cursor from the shared console()
 * model. Stream tests build World(false) and compare terminal.out, normally after con::present().
 * Calls that end the program run inside run_to_end, which gives 0 for them and -1 when the call
 * simply returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/command_output.hpp"
#include "console/console_model.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "platform/cp437.hpp"
#include "support/world.hpp"

namespace {

using con::console;
using con::locate;
using con::print_number;
using con::print_text;
using support::World;

// Pads on the right with blanks to exactly n characters, so "monomate" gains 12 blanks for n = 20.
// A text longer than n would be cut, because resize works both ways.
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A number that is not negative gets a blank where the minus sign would stand, so 5 becomes " 5 "
// and -5 becomes "-5 ". The value -32768 is listed because its magnitude does not fit in 16 bits.
TEST(NumberForm, SignDigitsAndOneTrailingBlank) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {5, " 5 "},     {-5, "-5 "},        {0, " 0 "},          {-1, "-1 "},
        {128, " 128 "}, {32767, " 32767 "}, {-32768, "-32768 "},
    };
    for (auto [value, text] : cases) EXPECT_EQ(con::number_form(value), text) << value;
}

// One printing action with the rows and cursor it must leave. Only the listed rows are compared,
// so an empty string in rows is itself a check that the row stayed blank. A col of 81 means the
// row is full and the cursor waits behind its last column without having moved down.
struct Placement {
    const char* name;
    int start_col; // on row 1; the row is empty to its left
    std::function<void()> print;
    std::vector<std::string> rows; // rows 1.. as trimmed text
    int row, col;                  // cursor after
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Placement& c, std::ostream* os) {
    *os << c.name;
}

class PlacementRule : public testing::TestWithParam<Placement> {};

// Clears the screen before placing the cursor, so that the text to the left of start_col is blank,
// then runs the action and compares rows from 1 downward.
TEST_P(PlacementRule, Places) {
    const Placement& tc = GetParam();
    World w;
    con::clear_screen();
    locate(1, static_cast<std::int16_t>(tc.start_col));
    tc.print();
    for (std::size_t i = 0; i < tc.rows.size(); ++i)
        EXPECT_EQ(w.trimmed_row(static_cast<int>(i) + 1), tc.rows[i]) << "row " << i + 1;
    EXPECT_EQ(console().row, tc.row);
    EXPECT_EQ(console().col, tc.col);
}

const std::string Name = pad("monomate", 20);

// An item that does not fit in the rest of its row starts on the next one, unless it already
// begins in column 1. The trailing blank counts: " 100 " needs five columns, so from column 76 it
// ends exactly at 80, while from 77 it moves down and leaves the cursor in column 6. A text of 81
// characters from column 5 first ends the row, then fills row 2 and puts its last character on row
// 3. A tab after "e" moves to column 9, so "f" leaves the cursor in column 10.
INSTANTIATE_TEST_SUITE_P(
    , PlacementRule,
    testing::Values(
        Placement{"ListingLine",
                  1,
                  [] {
                      // The number takes columns 1 to 4 as " 17 " and the single blank column 5,
                      // so the name starts in column 6. Its padding does not show in the trimmed
                      // row.
                      print_number(17, false);
                      print_text(" ", false);
                      print_text(pad("monomate", 20), true);
                  },
                  {" 17  monomate", ""},
                  2,
                  1},
        Placement{"NumberNotFittingEndsTheLineFirst",
                  77,
                  [] { print_number(100, false); },
                  {"", " 100"},
                  2,
                  6},
        Placement{"NumberThatFitsExactly",
                  76,
                  [] { print_number(100, false); },
                  {std::string(75, ' ') + " 100"},
                  1,
                  81},
        Placement{"TextOf81FromColumn1Wraps",
                  1,
                  [] { print_text(std::string(81, 'x'), false); },
                  {std::string(80, 'x'), "x"},
                  2,
                  2},
        Placement{"Text81FromColumn5EndsLineThenWraps",
                  5,
                  [] { print_text(std::string(81, 'x'), false); },
                  {"", std::string(80, 'x'), "x"},
                  3,
                  2},
        Placement{"TwoCharactersInColumn80", 80, [] { print_text("ab", false); }, {"", "ab"}, 2, 3},
        Placement{"TwoCharactersInColumn79",
                  79,
                  [] { print_text("ab", false); },
                  {std::string(78, ' ') + "ab"},
                  1,
                  81},
        Placement{"PastTheEndOfTheRow",
                  71,
                  [] {
                      // Ten digits from column 71 end in column 80 and leave the cursor at 81.
                      // Only the next character brings the move to row 2.
                      print_text("0123456789", false);
                      print_text("a", false);
                  },
                  {std::string(70, ' ') + "0123456789", "a"},
                  2,
                  2},
        Placement{"FullRowThenLineEndAddsNoEmptyRow",
                  1,
                  [] {
                      // The 80 characters leave the cursor at column 81 still on row 1, so the
                      // line end moves down once. Wrapping as soon as the row was full would leave
                      // row 2 empty and put "next" on row 3.
                      print_text(std::string(80, 'y'), true);
                      print_text("next", false);
                  },
                  {std::string(80, 'y'), "next"},
                  2,
                  5},
        Placement{"EmptyTextDoesNothing", 3, [] { print_text("", false); }, {""}, 1, 3},
        Placement{
            "EmptyTextWithLineEndEndsTheLine", 3, [] { print_text("", true); }, {"", ""}, 2, 1},
        Placement{"ControlCodesInsideAText",
                  1,
                  [] { print_text("ab\rcd\ne\tf", false); },
                  {"ab", "cd", "e       f"},
                  3,
                  10}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The number's trailing blank is written, over whatever stood there.
TEST(Output, NumberWritesItsTrailingBlank) {
    World w;
    con::clear_screen();
    print_text("xxxxx", false);
    locate(1, 1);
    print_number(7, true);
    // The number covers columns 1 to 3 with " 7 ", leaving the x in columns 4 and 5. The line end
    // that follows does not erase the rest of the row, and trimmed_row keeps leading blanks.
    EXPECT_EQ(w.trimmed_row(1), " 7 xx");
}

// Code 0 takes its column and shows as an empty cell, over what the cell held.
TEST(Output, CodeZeroShowsEmptyCells) {
    World w;
    con::clear_screen();
    print_text(std::string(30, 'x'), false);
    // Twenty zero codes from column 3 cover columns 3 to 22. Two x remain before them and 30 - 22
    // = 8 after them, and the cursor stops in column 23.
    locate(1, 3);
    print_text(std::string(20, '\0'), false);
    EXPECT_EQ(w.trimmed_row(1), "xx" + std::string(20, ' ') + "xxxxxxxx");
    EXPECT_EQ(console().col, 23);
}

TEST(Output, LinesScrollTheWindowAndRow25Stays) {
    World w;
    con::clear_screen();
    // Row 25 is filled first and without a line end, so it holds known text before the rows above
    // it start to scroll.
    locate(25, 1);
    print_text("bottom row", false);
    locate(1, 1);
    for (int i = 1; i <= 30; ++i) print_text("line " + std::to_string(i), true);
    EXPECT_EQ(w.trimmed_row(1), "line 8");
    EXPECT_EQ(w.trimmed_row(23), "line 30");
    EXPECT_EQ(w.trimmed_row(24), "");
    EXPECT_EQ(w.trimmed_row(25), "bottom row");
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
}

// A locate target with the state of the function key line, because that line decides whether row
// 25 may be addressed.
struct Position {
    int row, col;
    bool fkey_line;
    bool valid;
};

TEST(Output, LocateBounds) {
    // Rows run from 1 to 25 and columns from 1 to 80. With the function key line on, row 24 is the
    // last one allowed, so row 25 passes in one case and is refused in another. Zero, negative and
    // very large values are refused too.
    const Position cases[] = {
        {1, 1, false, true},   {25, 80, false, true},    {24, 80, true, true},
        {0, 1, false, false},  {26, 1, false, false},    {1, 0, false, false},
        {1, 81, false, false}, {-1, 5, false, false},    {5, -3, false, false},
        {25, 1, true, false},  {32767, 1, false, false},
    };
    for (const auto& tc : cases) {
        World w;
        con::clear_screen();
        console().set_fkey_line(tc.fkey_line);
        // Leaves a known text on row 1 with the cursor behind it. A valid locate must not alter
        // that text, and a refused one must report on row 2.
        print_text("abcd", false);
        int status = w.run_to_end(
            [&] { locate(static_cast<std::int16_t>(tc.row), static_cast<std::int16_t>(tc.col)); });
        if (tc.valid) {
            EXPECT_EQ(status, -1) << tc.row << "," << tc.col;
            EXPECT_EQ(console().row, tc.row);
            EXPECT_EQ(console().col, tc.col);
            EXPECT_FALSE(console().cursor_visible);
            EXPECT_EQ(w.trimmed_row(1), "abcd");
        } else {
            // rfind with position 0 can match only at the very start, so the check below asks
            // whether the row begins with the message and leaves the rest of the row open.
            EXPECT_EQ(status, 0) << tc.row << "," << tc.col;
            // the report begins on the row below the cursor, which did not move
            EXPECT_EQ(w.trimmed_row(2).rfind("Illegal function call in module", 0), 0u)
                << tc.row << "," << tc.col;
        }
    }
}

TEST(Output, ClearScreenWithAndWithoutTheFunctionKeyLine) {
    for (bool fkeys : {false, true}) {
        World w;
        con::clear_screen();
        console().set_fkey_line(fkeys);
        // Thirty lines are more than the window holds, so the clearing is tested on a screen that
        // has already scrolled.
        for (int i = 0; i < 30; ++i) print_text(std::string(50, 'z'), true);
        con::clear_screen();
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(w.trimmed_row(r), "") << r;
        // The ten key labels start 8 columns apart, from column 1 for key 1 to column 73 for key
        // 10. They must be there after clearing when the line is on, while rows 1 to 24 are blank
        // either way.
        EXPECT_EQ(w.trimmed_row(25), fkeys ? "1       2       3       4       5       6       7 "
                                             "      8       9       10"
                                           : "");
        EXPECT_EQ(console().row, 1);
        EXPECT_EQ(console().col, 1);
    }
}

// The scripted shell output is drawn from the current cursor position: "ab" lands at row 3, column
// 5, the line feed goes to column 1 of row 4, and "cd" leaves the cursor in column 3.
TEST(RunCommand, OutputIsDrawnAtTheCursorWithTheCursorShown) {
    World w;
    con::clear_screen();
    locate(3, 5);
    w.shell.output = "ab\ncd";
    // Raw mode may have been entered before this point, so the test counts only the entry that
    // follows the command.
    int raw_before = w.terminal.raw_entries;
    con::run_command("ls -C");
    ASSERT_EQ(w.shell.commands.size(), 1u);
    EXPECT_EQ(w.shell.commands[0], "ls -C");
    EXPECT_EQ(w.trimmed_row(3), "    ab");
    EXPECT_EQ(w.trimmed_row(4), "cd");
    EXPECT_EQ(console().row, 4);
    EXPECT_EQ(console().col, 3);
    EXPECT_FALSE(console().cursor_visible);
    // signals and output processing were back while it ran, and raw mode after
    EXPECT_EQ(w.terminal.command_entries, 1);
    EXPECT_EQ(w.terminal.restores, 0);
    EXPECT_EQ(w.terminal.raw_entries, raw_before + 1);
    EXPECT_TRUE(w.terminal.raw);
    // This is the terminal sequence that shows the cursor. Comparing offsets in the output proves
    // the order: the cursor was made visible before the first output of the command was drawn.
    std::size_t shown = w.terminal.out.find("\x1b[?25h");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_LT(shown, w.terminal.out.find("ab"));
}

// A name in another character set: the mark stands for what cannot be shown, and nothing
// after it is lost (not even the dot behind a Latin-1 byte).
TEST(RunCommand, BrokenUtf8ShowsAMarkAndKeepsWhatFollows) {
    World w;
    con::clear_screen();
    // The byte e9 opens a three-byte UTF-8 sequence, but a dot follows, so the byte becomes "?"
    // and the dot is kept. The pair c3 a9 is a complete e acute and becomes code 82 of the
    // console's character set.
    w.shell.output = "caf\xe9.gsv  b\xc3\xa9.gsv\n";
    con::run_command("ls");
    EXPECT_EQ(w.trimmed_row(1), "caf?.gsv  b\x82.gsv");
}

TEST(RunCommand, TerminalThatWillNotGoBackToRawModeStops) {
    World w;
    // Set once the World exists, so the refusal meets the return to raw mode after the command.
    // The program then has to end with a report and leave the terminal out of raw mode.
    w.terminal.refuse_raw = true;
    EXPECT_EQ(w.run_to_end([] { con::run_command("ls"); }), 0);
    EXPECT_NE(w.terminal.out.find("Error during run-time initialization"), std::string::npos);
    EXPECT_FALSE(w.terminal.raw);
}

TEST(RunCommand, EndingOnRow25ScrollsAtOnce) {
    World w;
    con::clear_screen();
    print_text("top", true);
    locate(25, 1);
    // Output that ends on row 25 scrolls rows 1 to 24 at once and puts the cursor at the start of
    // row 24. "top" leaves row 1, while "xyz" stays on row 25 because that row is outside the
    // scrolling window.
    w.shell.output = "xyz";
    con::run_command("ls");
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
    EXPECT_EQ(w.trimmed_row(25), "xyz");
    print_text("next", false);
    EXPECT_EQ(w.trimmed_row(24), "next");
    EXPECT_EQ(w.trimmed_row(1), "");
}

// A command length and the scripted result of starting it, with the message the program must end
// on.
struct CommandFailure {
    std::size_t length;
    plat::SpawnStatus status;
    const char* message; // nullptr: runs
};

// The longest command accepted has 124 characters. The case with 125 keeps the status Ran, so its
// error can come only from the length, and the command must not reach the shell.
TEST(RunCommand, LengthLimitAndStartFailures) {
    const CommandFailure cases[] = {
        {124, plat::SpawnStatus::Ran, nullptr},
        {125, plat::SpawnStatus::Ran, "Illegal function call"},
        {10, plat::SpawnStatus::CannotStart, "Illegal function call"},
        {10, plat::SpawnStatus::NoMemory, "Out of memory"},
    };
    for (const auto& tc : cases) {
        World w;
        con::clear_screen();
        w.shell.status = tc.status;
        int status = w.run_to_end([&] { con::run_command(std::string(tc.length, 'e')); });
        if (!tc.message) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(w.shell.commands.size(), 1u);
            continue;
        }
        EXPECT_EQ(status, 0) << tc.length;
        // The report stands on row 2 because the cursor was on row 1 when the command failed.
        EXPECT_EQ(w.trimmed_row(2).rfind(std::string(tc.message) + " in module TARN", 0), 0u)
            << tc.length << ": " << w.trimmed_row(2);
        if (tc.length > 124) {
            EXPECT_TRUE(w.shell.commands.empty());
        }
        EXPECT_FALSE(w.terminal.raw);
    }
}

// A printing action with the exact bytes it must send. The name also becomes part of the test
// name, so it has to consist of letters and digits.
struct StreamCase {
    const char* name;
    std::function<void()> print;
    std::string bytes;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class RedirectedBytes : public testing::TestWithParam<StreamCase> {};

// With standard output redirected the printed characters go to it as bytes.
TEST_P(RedirectedBytes, Exact) {
    World w(false);
    GetParam().print();
    // Bytes of an unfinished line may still be held back, so they must be pushed out before
    // terminal.out is compared.
    con::present();
    EXPECT_EQ(w.terminal.out, GetParam().bytes);
}

// The stream has a column count of its own, which decides when an item is preceded by a line end.
// Rows are not wrapped at 80 as on the screen, so one long item goes out unbroken.
INSTANTIATE_TEST_SUITE_P(
    , RedirectedBytes,
    testing::Values(
        StreamCase{"LineEndIsLF", [] { print_text("abc", true); }, "abc\n"},
        StreamCase{"CodesTenAndThirteenAreLineEnds", [] { print_text("a\rb\nc", false); },
                   "a\nb\nc"},
        StreamCase{"CodeZeroSendsNothing", [] { print_text(std::string("a\0b", 3), false); }, "ab"},
        StreamCase{"HighCodesAsUtf8", [] { print_text("\x80\xe1\xfe\xb3", true); },
                   "\u00c7\u00df\u25a0\u2502\n"},
        StreamCase{"NumbersInTheirForm",
                   [] {
                       // Two blanks separate the numbers: the trailing one of "-5 " and the one in
                       // place of a sign in " 17 ".
                       print_number(-5, false);
                       print_number(17, true);
                   },
                   "-5  17 \n"},
        StreamCase{"OtherControlCodesAsBytes", [] { print_text("a\tb\x07", false); }, "a\tb\x07"},
        StreamCase{"SpecialCodesInsideLongTexts",
                   [] {
                       // The length 43 is given because the text holds a zero code, which would
                       // otherwise end it. The literal is split after \x7f, since a digit directly
                       // behind it would be read as part of the hexadecimal escape.
                       print_text(std::string("abcdefg\x80hijklmnopq\rrstuvwx\0yz\x0f\x10\x7f"
                                              "0123456789\xff",
                                              43),
                                  false);
                   },
                   "abcdefg\u00c7hijklmnopq\nrstuvwxyz\x0f\x10\x7f"
                   "0123456789\u00a0"},
        StreamCase{"PlacementCountsTheStreamColumn",
                   [] {
                       // 77 columns plus the five of " 100 " make 82, more than 80, so a line end
                       // goes out first. In the next case 75 + 5 = 80 still fits.
                       print_text(std::string(77, 'x'), false);
                       print_number(100, false);
                   },
                   std::string(77, 'x') + "\n 100 "},
        StreamCase{"ItemThatFitsTheStreamColumn",
                   [] {
                       print_text(std::string(75, 'x'), false);
                       print_number(100, false);
                   },
                   std::string(75, 'x') + " 100 "},
        StreamCase{"CodeZeroTakesNoStreamColumn",
                   [] {
                       // The zero codes send nothing and must not be counted either. At column
                       // count 78 the two letters just fit, whereas counting the three zeros would
                       // push them onto a new line.
                       print_text(std::string(78, 'x') + std::string(3, '\0'), false);
                       print_text("ab", false);
                   },
                   std::string(78, 'x') + "ab"},
        StreamCase{"RowsAreNotBroken",
                   [] {
                       // The first text is sent whole although it passes column 80, but the count
                       // is then beyond the row, so the next item begins on a new line.
                       print_text(std::string(100, 'x'), false);
                       print_text("y", false);
                   },
                   std::string(100, 'x') + "\ny"},
        StreamCase{"LineEndResetsTheColumn",
                   [] {
                       print_text(std::string(79, 'x'), true);
                       print_text(std::string(80, 'y'), false);
                   },
                   std::string(79, 'x') + "\n" + std::string(80, 'y')},
        StreamCase{"LocateAndClearScreenSendNothing",
                   [] {
                       print_text("a", false);
                       // Moving the model's cursor to row 10 adds no line ends or blanks to the
                       // stream, so "b" follows "a" directly.
                       locate(10, 10);
                       con::clear_screen();
                       print_text("b", false);
                   },
                   "ab"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Plain texts are looked at eight codes at a time, the last eight overlapping the ones before,
// and short ones code by code: a code with a form of its own is found wherever it stands.
TEST(RedirectedOutput, SpecialCodeAnywhereInATextOfAnyLength) {
    struct Special {
        char code;
        std::string form;
    };
    // The four codes cover the possible changes in length: 80 grows to two bytes, the line feed is
    // sent as it is, zero vanishes, and 05 passes unchanged.
    const Special specials[] = {{'\x80', "\u00c7"}, {'\n', "\n"}, {'\0', ""}, {'\x05', "\x05"}};
    // Lengths on both sides of 8 and 16 reach the short path, the exact multiples and the
    // overlapping last eight codes.
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 20u, 31u}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& special : specials) {
                World w(false);
                std::string text(length, 'a');
                // Differing letters make a lost, doubled or misplaced byte visible, which a run of
                // equal letters could hide.
                for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
                std::string expected = text.substr(0, at) + special.form + text.substr(at + 1);
                text[at] = special.code;
                print_text(text, false);
                // The closing mark shows that the next item follows without a gap. The longest
                // text has 31 codes, so no line end is put before the mark.
                print_text("|", false);
                con::present();
                EXPECT_EQ(w.terminal.out, expected + "|")
                    << "length " << length << ", code " << int(special.code) << " at " << at;
            }
        }
    }
}

// The bytes held wait for a line end; texts longer than the room kept for them still go out
// whole and in order.
TEST(RedirectedOutput, TextsLongerThanTheRoomHeld) {
    World w(false);
    std::string plain(40'000, 'x'), mixed(100'000, 'y');
    // Puts one code with a longer form far inside the text, so the plain stretches before and
    // after it are both long.
    mixed[70'000] = '\x80';
    print_text(plain, false);
    print_text(mixed, false);
    print_text(plain, true);
    con::present();
    // The line ends after the first two texts come from placement: each text leaves the stream
    // column past 80, so the next item starts on a new line. Only the last line end was asked for.
    EXPECT_EQ(w.terminal.out, plain + "\n" + mixed.substr(0, 70'000) + "\u00c7" +
                                  mixed.substr(70'001) + "\n" + plain + "\n");
}

TEST(RedirectedOutput, LocateAndClearScreenStillActOnTheModel) {
    World w(false);
    // The cursor in the model moves and is checked against the same bounds although the stream
    // receives nothing for it.
    locate(10, 12);
    EXPECT_EQ(console().row, 10);
    EXPECT_EQ(console().col, 12);
    con::clear_screen();
    EXPECT_EQ(console().row, 1);
    EXPECT_EQ(w.run_to_end([] { locate(26, 1); }), 0);
    EXPECT_NE(w.terminal.out.find("Illegal function call"), std::string::npos);
}

TEST(RedirectedOutput, CommandOutputGoesToTheStream) {
    World w(false);
    print_text("before", true);
    w.shell.output = "A.GSV  B.GSV\n";
    con::run_command("ls");
    print_text("after", false);
    con::present();
    // Text printed earlier must go out ahead of the listing and later text after it, even though
    // output may be held back in between.
    EXPECT_EQ(w.terminal.out, "before\nA.GSV  B.GSV\nafter");
}

// A script's input is all waiting at once, so nothing asks for the output to be presented
// until the end; it must still go out as it grows, in whole lines, and in large writes (each
// one wakes the reader of a pipe).
TEST(RedirectedOutput, LongOutputGoesOutInWholeLines) {
    World w(false);
    const std::string line(70, 'x');
    for (int i = 0; i < 2000; ++i) print_text(line, true);
    // Without this check the loop would pass on an empty list. No present() has run yet, so these
    // writes were made by the printing itself.
    ASSERT_FALSE(w.terminal.writes.empty());
    for (const auto& write : w.terminal.writes) {
        EXPECT_EQ(write.back(), '\n');
        // Each line takes 71 bytes with its line feed, so a write of at least 32768 bytes carries
        // 462 lines or more.
        EXPECT_GE(write.size(), 32u * 1024u);
    }
    con::present();
    // The remainder may be smaller than the limit above; what counts here is the total of 2000
    // times 71 bytes.
    EXPECT_EQ(w.terminal.out.size(), 2000u * 71u);
}

// A name may hold anything but '/' and NUL; on its way into a redirected stream (a log shown
// on some terminal later) the listing loses every control: C0 but the line end, DEL, and C1
// in UTF-8 or as a bare byte (which some terminals take as CSI).
TEST(RedirectedOutput, CommandOutputCarriesNoControlsOut) {
    struct Case {
        const char* name;
        std::string output, stream;
    };
    // Only the control bytes are dropped; the printable rest of a sequence stays as harmless text.
    // The pair c2 9b disappears, while a lone 9b is broken UTF-8 and becomes "?". A carriage
    // return is dropped here instead of ending the line. "a.gsv" fills five columns, so its tab
    // gives three blanks. After 77 characters the first tab gives two blanks up to column 80 and
    // the second gives none.
    const Case cases[] = {
        {"OSC 52 clipboard write", "a\x1b]52;c;aGk=\x07.gsv\n", "a]52;c;aGk=.gsv\n"},
        {"DCS", "b\x1bP1$r0m\x1b\\.gsv\n", "bP1$r0m\\.gsv\n"},
        {"C1 CSI in UTF-8 and as a bare byte",
         "c\xc2\x9b"
         "2J\x9b"
         "2J.gsv\n",
         "c2J?2J.gsv\n"},
        {"BEL, CR, DEL, backspace", "d\x07\r\x7f\be.gsv\r\n", "de.gsv\n"},
        // A tab is the blanks to the next stop, as the screen shows it, up to column 80.
        {"tabs", "a.gsv\te\"f.gsv\tyy.gsv\n", "a.gsv   e\"f.gsv yy.gsv\n"},
        {"a tab near the row's end", std::string(77, 'x') + "\t\tz\n",
         std::string(77, 'x') + "  z\n"},
        {"unterminated OSC", "f\x1b]0;title\n", "f]0;title\n"},
        {"UTF-8 letters pass", "caf\xc3\xa9 \xe2\x96\x88.gsv\n", "caf\xc3\xa9 \xe2\x96\x88.gsv\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(false);
        w.shell.output = c.output;
        con::run_command("ls");
        con::present();
        EXPECT_EQ(w.terminal.out, c.stream);
    }
}

// TERM dumb or unset on a terminal: the dialogue as a redirected stream shows it, answers typed
// with the terminal's own line editing, which echoes them (no second echo from the program,
// no empty row after them), and Ctrl-C still the stop key.
TEST(LineMode, StreamFormWithTheTerminalsOwnLineEditing) {
    World w(true);
    w.terminal.restore_mode();
    // Has to be set before start_console, which picks the form of the dialogue from it.
    w.terminal.dumb = true;
    w.fresh_console();
    con::start_console();
    EXPECT_TRUE(con::line_mode());
    EXPECT_TRUE(w.terminal.line_mode);
    EXPECT_FALSE(w.terminal.raw);
    EXPECT_TRUE(w.terminal.interrupt_is_key) << "the terminal's Ctrl-C must not end the program";
    print_text("Filename ? ", false);
    w.input.push("s.gsv\n");
    EXPECT_EQ(con::read_answer_line(), "s.gsv");
    // Sends nothing: the terminal's echo of the Enter key has already ended the row, and a line
    // feed here would leave an empty one.
    print_text("", true);
    print_text("Which ? ", false);
    // The stop key arrives behind a partly typed answer, which is given up while the program ends
    // with the break report.
    w.input.push("ab\x03");
    EXPECT_EQ(w.run_to_end([] { con::read_answer_line(); }), 0);
    // The typed answers are absent because echoing them is the terminal's work, not the program's.
    EXPECT_EQ(w.terminal.out, "Filename ? Which ? *Break*\n");
    EXPECT_EQ(w.terminal.out.find('\x1b'), std::string::npos);
    EXPECT_FALSE(w.terminal.line_mode) << "the settings found are put back";
    EXPECT_FALSE(w.terminal.interrupt_is_key);
}

// A character set other than UTF-8 (here Latin-1, made by hand): glyphs go out in it, '?' for
// those it lacks, and its bytes come in as their characters, on the screen and in a stream.
class OtherCharset : public testing::Test {
  protected:
    void SetUp() override {
        for (int c = 0; c < 256; ++c) {
            // A new decoder for each glyph keeps an incomplete sequence from running into the next
            // code.
            plat::Utf8Decoder d;
            char32_t u = 0;
            for (char b : plat::cp437_glyph(static_cast<std::uint8_t>(c)))
                if (d.feed(static_cast<std::uint8_t>(b)) == plat::Utf8Decoder::Step::Done)
                    u = d.value();
            // Code points 32 to 255 are the same number as their Latin-1 byte, so code 82, which
            // is U+00E9, becomes byte e9. The full block, U+2588, lies outside and becomes "?".
            latin1_.glyphs[c] = u < 256 && u >= 32 ? std::string(1, static_cast<char>(u)) : "?";
        }
        // In Latin-1 a byte from 80 upward equals its code point, so entry 0 of the table stands
        // for byte 80.
        for (int b = 0x80; b < 0x100; ++b) latin1_.high[b - 0x80] = static_cast<char32_t>(b);
        // The charset is installed by address, so latin1_ has to stay alive until TearDown sets
        // the pointer back to null.
        plat::use_charset(&latin1_);
    }
    void TearDown() override { plat::use_charset(nullptr); }
    plat::Charset latin1_;
};

TEST_F(OtherCharset, GlyphsOutAndBytesIn) {
    {
        // The two blocks end the first World before the second one is made, so the stream and the
        // screen are tested on separate consoles.
        World w(false);
        print_text("\x82t\x82 \xdb", true);   // e acute twice, and a block Latin-1 lacks
        w.shell.output = "caf\xe9\x85.gsv\n"; // 0x85 is NEL, a C1 control in Latin-1
        con::run_command("ls");
        con::present();
        EXPECT_EQ(w.terminal.out, "\xe9t\xe9 ?\ncaf\xe9.gsv\n");
    }
    {
        World w(true);
        w.shell.output = "caf\xe9.gsv\n";
        con::run_command("ls");
        EXPECT_EQ(w.trimmed_row(1), "caf\x82.gsv");
        // The typed byte e9 has to arrive as code 82 and be echoed as e9 again; the checks below
        // rule out its UTF-8 form in the output.
        w.input.push("\xe9\r");
        EXPECT_EQ(con::read_answer_line(), "\x82");
        con::present();
        EXPECT_NE(w.terminal.out.find("\xe9"), std::string::npos);
        EXPECT_EQ(w.terminal.out.find("\xc3\xa9"), std::string::npos);
    }
}

} // namespace
