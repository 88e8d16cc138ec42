/*
 * Runs the ways this program can end and compares what reaches the terminal, byte by byte or
 * replayed through a terminal emulator. The message table and the address format are pinned down
 * first, since the later tests build their expected reports from them. Each ending runs inside
 * run_to_end of a World, whose fake terminal collects the output and whose fake input is scripted
 * beforehand. A key left in the input afterwards shows that no key wait took place, and the raw
 * flag shows whether the terminal mode was given back.
 */
#include <gtest/gtest.h>
#include <type_traits>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "support/emulator.hpp"
#include "support/world.hpp"

namespace {

using support::World;

TEST(MessageText, EveryTextOfTheTable) {
    const std::map<int, std::string> numbered = {
        {2, "Syntax error"},
        {3, "RETURN without GOSUB"},
        {4, "Out of DATA"},
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {10, "Duplicate definition"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {19, "No RESUME"},
        {20, "RESUME without error"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {39, "CASE ELSE expected"},
        {40, "Variable required"},
        {50, "FIELD overflow"},
        {51, "Internal error"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {56, "FIELD statement active"},
        {57, "Device I/O error"},
        {58, "File already exists"},
        {59, "Bad record length"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {69, "Communication-buffer overflow"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {73, "Advanced feature unavailable"},
        {74, "Rename across disks"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
    };
    // A number without an entry (1 and 8 among them) is "Unprintable error"; so is key 0.
    for (int n = 0; n <= 255; ++n) {
        auto it = numbered.find(n);
        std::string want = it == numbered.end() ? "Unprintable error" : it->second;
        EXPECT_EQ(con::message_text(static_cast<std::uint16_t>(n)), want) << n;
        // Adding 0x1000 to a number selects the same text: 0x1005 and 5 both give "Illegal
        // function call", and 0x1001 is as unprintable as 1.
        EXPECT_EQ(con::message_text(static_cast<std::uint16_t>(0x1000 + n)), want) << n;
    }
    // Keys with the top bit set have texts of their own. Two keys may share one: 0x9802 reads "Out
    // of memory" just as 7 does, so a text alone does not tell which key was used. The keys
    // without an entry sit inside a group (0x8001), just past the end of one (0x9805) and at the
    // very top of the range.
    const std::pair<std::uint16_t, const char*> others[] = {
        {0x8000, "Redo from start"},
        {0x8007, "Hit any key to return to system"},
        {0x8008, " in "},
        {0x800B, "module "},
        {0x800C, " at address "},
        {0x800D, "*Break*"},
        {0x9000, "String space corrupt"},
        {0x9007, "Out of stack space"},
        {0x9800, "Requires DOS 2.10 or later"},
        {0x9801, "Error during run-time initialization"},
        {0x9802, "Out of memory"},
        {0x9803, "DOS memory-arena error"},
        {0x9804, "Far heap corrupt"},
        // keys without an entry
        {0x8001, "Unprintable error"},
        {0x9001, "Unprintable error"},
        {0x9805, "Unprintable error"},
        {0xFFFF, "Unprintable error"},
    };
    for (auto [key, text] : others) EXPECT_EQ(con::message_text(key), text) << std::hex << key;
}

// Only a failure can be reported as one: not a text of the report, the retry or the break, and
// not a bare number.
static_assert(!std::is_convertible_v<con::MessageKey, con::RunError>);
static_assert(!std::is_convertible_v<int, con::RunError>);
// The way back is closed too. These asserts concern implicit conversion only; spelling out
// con::RunError{5} still works, and the tests below rely on it.
static_assert(!std::is_convertible_v<con::RunError, con::MessageKey>);

// The address names the source file by number and the failing line, in hex.
TEST(FailureAddress, FileNumberAndLine) {
    // Taken once, so that the address and the line number it is checked against come from the same
    // object.
    auto here = con::Where::here();
    std::string a = con::address_of(here);
    // Four digits, a colon, four digits. This has to be an ASSERT, because the substr calls below
    // would throw on a shorter string.
    ASSERT_EQ(a.size(), 9u) << a;
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool hex = (a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F');
        EXPECT_TRUE(i == 4 ? a[i] == ':' : hex) << a;
    }
    char line[8];
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(here.line()));
    EXPECT_EQ(a.substr(5), line);
    EXPECT_EQ(a.substr(0, 4), "0000") << "a test file has no number";
}

// The program's files are numbered by the build in the alphabetical order of their paths.
TEST(FailureAddress, ProgramFilesAreNumberedInTheOrderOfTheirNames) {
    const char* files[] = {"/w/src/app/main.cpp", "/w/src/console/failure.cpp",
                           "/w/src/platform/posix/platform.cpp", "/w/src/save/edits.cpp",
                           "/w/src/save/slot_sum.cpp"};
    // "0000" stands for a file without a number, so starting from it makes the first comparison
    // also demand that the first file has one.
    std::string previous = "0000";
    for (const char* f : files) {
        std::string number = con::address_of(con::Where::here(f, 1)).substr(0, 4);
        // Comparing as text gives numeric order here, because the width is fixed and the digits
        // sort before A to F: "0009" < "000A".
        EXPECT_GT(number, previous) << f;
        previous = number;
    }
    // A path outside the numbered set yields 0000 rather than a neighbour's number.
    EXPECT_EQ(con::address_of(con::Where::here("/w/src/save/renamed_away.cpp", 1)).substr(0, 4),
              "0000");
}

// Records what had happened when the pause before the key wait came.
struct PauseWitness : plat::Clock {
    World* w = nullptr;
    int slept = 0;
    std::string out_before;
    // -1 means the pause never came; 0 means it came before anything was discarded.
    int discards_before = -1;
    void sleep_ms(int ms) override {
        // Adds up the requested time without really waiting. The two snapshots are overwritten by
        // each call, so they describe the latest pause.
        slept += ms;
        out_before = w->terminal.out;
        discards_before = w->input.discards;
    }
};

// The witness as the clock, for the life of the object.
struct Witnessed {
    // The witness must outlive this object, so tests declare it first. Its World pointer is set
    // here, before any sleep can read it.
    Witnessed(World& w, PauseWitness& clock) : swap(&plat::Platform::clock, clock) { clock.w = &w; }
    plat::fake::Swap<plat::Clock> swap;
};

std::string report_line(const std::string& message, const con::Where& where) {
    // The text " at address " brings one blank of its own, so of the five blanks after TARN four
    // belong to the name, which fills eight columns.
    return message + " in module TARN     at address " + con::address_of(where);
}

// Restarts the console with the streams as given (World starts with both the same).
void restart(World& w, bool in_tty, bool out_tty) {
    // The stream flags have to be in place before start_console, and the mode set by the earlier
    // start is undone first.
    w.terminal.in_tty = in_tty;
    w.terminal.out_tty = out_tty;
    w.terminal.restore_mode();
    w.fresh_console();
    con::start_console();
}

TEST(FailureStop, ReportAndKeyWaitOnTheTerminal) {
    World w;
    PauseWitness clock;
    Witnessed witnessed(w, clock);
    w.input.push("ab"); // typed ahead: discarded after the pause
    // The timeout separates the keys typed ahead from the k that must survive the discard and end
    // the wait.
    w.input.push_timeout();
    w.input.push("k");
    auto where = con::Where::here();
    EXPECT_EQ(w.run_to_end([&] { con::failure_stop(con::RunError{5}, where); }), 0);
    EXPECT_EQ(w.terminal.out, "\r\n" + report_line("Illegal function call", where) +
                                  "\r\n\r\nHit any key to return to system\r\n");
    EXPECT_EQ(clock.slept, 200);
    // The prompt is already out when the pause begins, but its line end is not: that is written
    // only after the wait.
    EXPECT_TRUE(clock.out_before.ends_with("Hit any key to return to system"));
    EXPECT_EQ(clock.discards_before, 0);
    EXPECT_EQ(w.input.discards, 1);
    EXPECT_FALSE(w.input.byte_waiting()) << "the key after the pause ends the wait";
    EXPECT_FALSE(w.terminal.raw);
}

TEST(FailureStop, ReportIntoARedirectedStreamHasNoKeyWait) {
    World w(false);
    PauseWitness clock;
    Witnessed witnessed(w, clock);
    w.input.push("k");
    con::print_text("abc", false);
    auto where = con::Where::here();
    EXPECT_EQ(w.run_to_end([&] { con::failure_stop(con::RunError{64}, where); }), 0);
    // Redirected output gets bare "\n" line ends. The first one belongs to the report, not to the
    // "abc"; the set-up failure below has it with nothing printed before.
    EXPECT_EQ(w.terminal.out, "abc\n" + report_line("Bad file name", where) + "\n");
    EXPECT_EQ(clock.slept, 0);
    EXPECT_TRUE(w.input.byte_waiting());
}

// The key wait needs both streams to be the terminal.
TEST(FailureStop, NoKeyWaitWhenOnlyOneStreamIsTheTerminal) {
    for (bool out_tty : {false, true}) {
        World w;
        // Exactly one stream is the terminal in each round: input in the first, output in the
        // second.
        restart(w, !out_tty, out_tty);
        PauseWitness clock;
        Witnessed witnessed(w, clock);
        w.input.push("k");
        auto where = con::Where::here();
        EXPECT_EQ(w.run_to_end([&] { con::failure_stop(con::RunError{62}, where); }), 0);
        // The kind of line end follows the output stream alone, whatever the input is.
        std::string nl = out_tty ? "\r\n" : "\n";
        EXPECT_EQ(w.terminal.out, nl + report_line("Input past end of file", where) + nl);
        EXPECT_EQ(clock.slept, 0);
        EXPECT_TRUE(w.input.byte_waiting());
        EXPECT_FALSE(w.terminal.raw);
    }
}

TEST(FailureStop, SetUpFailureHasNoLocationAndNoKeyWait) {
    for (bool tty : {true, false}) {
        World w(tty);
        w.input.push("k");
        // No location is passed, and the expected output is the bare text between two line ends.
        // The k stays unread even when both streams are the terminal.
        EXPECT_EQ(w.run_to_end([] { con::failure_stop(con::msg::SetupOutOfMemory); }), 0);
        EXPECT_EQ(w.terminal.out, tty ? "\r\nOut of memory\r\n" : "\nOut of memory\n");
        EXPECT_TRUE(w.input.byte_waiting());
        EXPECT_FALSE(w.terminal.raw);
    }
}

// A terminal that refuses raw mode: the report alone, and the screen left as it was.
TEST(FailureStop, TerminalRefusingRawModeAtStart) {
    World w;
    w.terminal.refuse_raw = true;
    // World has already started a console, so its output is dropped and the console renewed; what
    // is compared comes from the refused start alone.
    w.terminal.out.clear();
    w.fresh_console();
    EXPECT_EQ(w.run_to_end([] { con::start_console(); }), 0);
    EXPECT_EQ(w.terminal.out, "\r\nError during run-time initialization\r\n");
}

struct AfterOutput {
    bool line_end;
    // The report opens with a line end of its own. Text left open on row 1 puts it on row 2; text
    // closed with a line end has the cursor on row 2 already, so it lands on row 3 with a blank
    // row between.
    int report_row;
};

// On a used screen the report starts on the line after where the last output ended, and the
// terminal and the model agree on it.
TEST(FailureStop, ReportLandsBelowTheLastOutput) {
    for (AfterOutput tc : {AfterOutput{false, 2}, AfterOutput{true, 3}}) {
        World w;
        w.input.push("k");
        con::clear_screen();
        con::print_text("File name? abc", tc.line_end);
        con::present();
        auto where = con::Where::here();
        EXPECT_EQ(w.run_to_end([&] { con::failure_stop(con::RunError{5}, where); }), 0);
        std::string report = report_line("Illegal function call", where);
        std::size_t at = w.terminal.out.find("\r\n" + report + "\r\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(w.terminal.out.find("Hit any key to return to system", at), std::string::npos);
        support::Emulator vt(25, 80);
        vt.feed(w.terminal.out);
        auto vt_row = [&](int r) {
            std::string s = vt.row_raw(r);
            // For an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which
            // gives the empty string expected below the report.
            return s.substr(0, s.find_last_not_of(' ') + 1);
        };
        EXPECT_EQ(vt_row(1), "File name? abc");
        EXPECT_EQ(vt_row(tc.report_row), report) << tc.line_end;
        EXPECT_EQ(vt_row(tc.report_row + 1), "");
        EXPECT_EQ(vt_row(tc.report_row + 2), "Hit any key to return to system");
        EXPECT_EQ(w.trimmed_row(tc.report_row), report);
        EXPECT_TRUE(vt.cursor().visible);
        // The prompt is on report_row + 2 and the line end after the key moves one further: row 5
        // for a report on row 2, row 6 for one on row 3.
        EXPECT_EQ(vt.cursor().row, tc.report_row + 3);
        EXPECT_EQ(vt.cursor().col, 1);
        EXPECT_FALSE(w.terminal.raw);
    }
}

// A window-size change during the key wait redraws the screen, report included, and the
// wait goes on.
TEST(FailureStop, ResizeDuringTheKeyWaitRedraws) {
    World w;
    con::clear_screen();
    con::print_text("abc", false);
    w.input.push_resize();
    w.input.push("k");
    EXPECT_EQ(w.run_to_end([] { con::failure_stop(con::RunError{57}); }), 0);
    // Finds the first prompt; the screen clear searched for after it can therefore only come from
    // the redraw.
    std::size_t wait = w.terminal.out.find("Hit any key to return to system");
    ASSERT_NE(wait, std::string::npos);
    EXPECT_NE(w.terminal.out.find("\x1b[2J", wait), std::string::npos);
    EXPECT_FALSE(w.input.byte_waiting());
    support::Emulator vt(25, 80);
    vt.feed(w.terminal.out);
    // Only the first 16 columns are compared, the length of the message, so whatever follows it on
    // the row does not matter.
    EXPECT_EQ(vt.row_raw(2).substr(0, 16), "Device I/O error");
    EXPECT_EQ(vt.row_raw(4).substr(0, 31), "Hit any key to return to system");
}

TEST(EndProgram, WritesNothing) {
    {
        World w;
        EXPECT_EQ(w.run_to_end([] { con::end_program(); }), 0);
        // Not even a line end or an escape sequence on an unused screen, although raw mode is
        // given back.
        EXPECT_EQ(w.terminal.out, "");
        EXPECT_FALSE(w.terminal.raw);
    }
    {
        World w(false);
        w.input.push("k");
        con::print_text("abc", true);
        EXPECT_EQ(w.run_to_end([] { con::end_program(); }), 0);
        EXPECT_EQ(w.terminal.out, "abc\n");
        EXPECT_TRUE(w.input.byte_waiting());
    }
    {
        // On a used screen only the cursor comes back, below the last output.
        World w;
        w.input.push("k");
        con::clear_screen();
        con::print_text("Slot? q", true);
        con::present();
        support::Emulator vt(25, 80);
        vt.feed(w.terminal.out);
        // Both rows are kept so that the replay after the end can prove the text untouched.
        std::string before = vt.row_raw(1) + vt.row_raw(2);
        EXPECT_EQ(w.run_to_end([] { con::end_program(); }), 0);
        support::Emulator after(25, 80);
        after.feed(w.terminal.out);
        EXPECT_EQ(after.row_raw(1) + after.row_raw(2), before);
        EXPECT_TRUE(after.cursor().visible);
        EXPECT_EQ(after.cursor().row, 2);
        EXPECT_EQ(after.cursor().col, 1);
        EXPECT_TRUE(w.input.byte_waiting());
        EXPECT_FALSE(w.terminal.raw);
    }
}

TEST(BreakStop, BreakThenKeyWait) {
    {
        World w;
        PauseWitness clock;
        Witnessed witnessed(w, clock);
        w.input.push("xy");
        w.input.push_timeout();
        w.input.push("k");
        EXPECT_EQ(w.run_to_end([] { con::break_stop(); }), 0);
        // Unlike a failure report, the break has no line end in front and no blank line before the
        // prompt.
        EXPECT_EQ(w.terminal.out, "*Break*\r\nHit any key to return to system\r\n");
        EXPECT_EQ(clock.slept, 200);
        EXPECT_FALSE(w.input.byte_waiting());
        EXPECT_FALSE(w.terminal.raw);
    }
    {
        World w(false);
        w.input.push("k");
        EXPECT_EQ(w.run_to_end([] { con::break_stop(); }), 0);
        // Into a redirected stream the break is not even followed by a line end.
        EXPECT_EQ(w.terminal.out, "*Break*");
        EXPECT_FALSE(w.terminal.raw);
    }
    {
        // Right behind the text typed so far; the key wait on the next line.
        World w;
        w.input.push("k");
        con::clear_screen();
        con::print_text("File name? abc", false);
        con::console().cursor_visible = true;
        con::present();
        EXPECT_EQ(w.run_to_end([] { con::break_stop(); }), 0);
        support::Emulator vt(25, 80);
        vt.feed(w.terminal.out);
        // 14 columns of prompt and answer plus the 7 of *Break* make 21.
        EXPECT_EQ(vt.row_raw(1).substr(0, 21), "File name? abc*Break*");
        EXPECT_EQ(vt.row_raw(2).substr(0, 31), "Hit any key to return to system");
        EXPECT_EQ(w.trimmed_row(1), "File name? abc*Break*");
    }
}

// A close that fails during the end is a new failure stop: its report follows, and the key
// wait comes once, after it.
bool CloserOpen = false;
// Overwritten by each failing close; the tests read it after the run to build the address they
// expect.
con::Where CloserWhere = con::Where::here();
std::optional<con::Failure> failing_closer() {
    if (!CloserOpen) return std::nullopt;
    // Cleared before the failure is returned, because that failure starts the end sequence again.
    // The second pass then finds nothing open and goes on to the key wait; with the flag still
    // set, every pass would fail anew.
    CloserOpen = false; // counts as closed whatever happens
    CloserWhere = con::Where::here();
    return con::Failure{con::msg::PermissionDenied, CloserWhere};
}

TEST(EndSequence, FailingCloseReportsAgainAndWaitsOnce) {
    {
        World w;
        w.input.push("k");
        CloserOpen = true;
        w.closer = &failing_closer;
        auto where = con::Where::here();
        EXPECT_EQ(w.run_to_end([&] { con::failure_stop(con::RunError{5}, where); }), 0);
        // The line end closing the first report and the one opening the second leave a blank line
        // between them. The prompt appears once, after the second report.
        EXPECT_EQ(w.terminal.out, "\r\n" + report_line("Illegal function call", where) + "\r\n" +
                                      "\r\n" + report_line("Permission denied", CloserWhere) +
                                      "\r\n\r\nHit any key to return to system\r\n");
        EXPECT_FALSE(w.terminal.raw);
    }
    {
        // The orderly end with a failing close ends with a report and the key wait.
        World w;
        w.input.push("k");
        CloserOpen = true;
        w.closer = &failing_closer;
        EXPECT_EQ(w.run_to_end([] { con::end_program(); }), 0);
        // The orderly end writes nothing by itself, so this whole output stems from the failing
        // close.
        EXPECT_EQ(w.terminal.out, "\r\n" + report_line("Permission denied", CloserWhere) +
                                      "\r\n\r\nHit any key to return to system\r\n");
        EXPECT_FALSE(w.input.byte_waiting());
        EXPECT_FALSE(w.terminal.raw);
    }
}

} // namespace
