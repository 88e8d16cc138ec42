// The harness itself, against small programs whose behaviour is known, so that a failing
// end-to-end test points at the editor and not at the harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// The script is a single argument to sh -c and is already running when this returns; the caller
// then works through the session.
std::unique_ptr<PtySession> shell_in_pty(const std::string& script, int rows = 25, int cols = 80) {
    PtyOptions o;
    o.child.argv = {"/bin/sh", "-c", script};
    o.rows = rows;
    o.cols = cols;
    return std::make_unique<PtySession>(o);
}

// Splits the rows at blanks and strips trailing semicolons, since stty -a writes "rows 24; columns
// 80;" and the tests look for the bare words.
std::vector<std::string> words_on_screen(const PtySession& s) {
    std::vector<std::string> words;
    for (const auto& row : s.screen()) {
        std::istringstream in(row);
        for (std::string w; in >> w;) {
            while (!w.empty() && w.back() == ';') w.pop_back();
            words.push_back(w);
        }
    }
    return words;
}

// Compares whole words, so "-echo" is not taken for "echo"; the checks for settings that are off
// depend on that.
bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(PtySession, ShowsCursorAddressedTextAndTheCursor) {
    // The C++ "\\033" reaches the shell as \033, which its printf turns into ESC. The read keeps
    // the program alive while the screen is examined.
    auto s = shell_in_pty("printf '\\033[2;3Hhi\\033[?25l'; read x");
    ASSERT_TRUE(eventually(*s, "hi at row 2, column 3", [](const PtySession& p) {
        return p.row(2) == "  hi" && !p.cursor().visible;
    }));
    // Two blanks, "hi" and 76 more blanks make up the 80 columns; row() drops the trailing ones.
    EXPECT_EQ(s->row_raw(2), "  hi" + std::string(76, ' '));
    EXPECT_EQ(s->row(1), "");
    EXPECT_EQ(s->cursor().row, 2);
    // The text starts in column 3 and fills 3 and 4, which leaves the cursor on 5.
    EXPECT_EQ(s->cursor().col, 5);
    EXPECT_NE(s->output().find("\x1b[2;3Hhi"), std::string::npos);
    EXPECT_GE(s->read_chunks(), 1u);
    // ICRNL turns the carriage return into the newline that ends the shell's read.
    s->send("\r");
    EXPECT_EQ(s->wait_exit(), (ExitStatus{true, 0}));
}

TEST(PtySession, StartsWithACookedTerminalOfTheChosenSize) {
    // ${COLUMNS-none} gives "none" only when the variable is unset; an empty value would show as
    // empty.
    auto s = shell_in_pty("echo \"term=$TERM columns=${COLUMNS-none}\"; stty -a", 24, 80);
    ASSERT_TRUE(s->wait_exit());
    std::vector<std::string> words = words_on_screen(*s);
    EXPECT_EQ(s->row(1), "term=xterm-256color columns=none");
    for (const char* w : {"rows", "24", "columns", "80", "echo", "icanon", "isig", "opost", "onlcr",
                          "icrnl", "iexten"})
        EXPECT_TRUE(has(words, w)) << w << "\n" << s->dump();
    // stty puts a minus before a setting that is off.
    for (const char* w : {"-echo", "-icanon", "-isig", "-opost", "-onlcr"})
        EXPECT_FALSE(has(words, w)) << w << "\n" << s->dump();
}

TEST(PtySession, TakesTypedKeysAndEchoesThemInLineMode) {
    auto s = shell_in_pty("read line; echo \"got:$line\"");
    // The keys may arrive before the shell reads; the terminal holds them until then.
    s->send("abc\r");
    ASSERT_TRUE(s->wait_exit());
    // Row 1 is the terminal's own echo of the keys. The newline is echoed too, so the script's
    // answer starts on row 2.
    EXPECT_EQ(s->row(1), "abc");
    EXPECT_EQ(s->row(2), "got:abc");
}

TEST(PtySession, KeepsTheRowsThatScrollOffTheTop) {
    // Thirty lines, each with its newline, leave the cursor on a 31st. With 25 rows the first 6
    // scroll off, so 7 is on top, 30 on row 24, and the last row is empty.
    auto s = shell_in_pty("seq 1 30");
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->row(1), "7");
    EXPECT_EQ(s->row(24), "30");
    EXPECT_EQ(s->row(25), "");
    EXPECT_EQ(s->scrollback(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST(PtySession, ResizeReachesTheProgram) {
    // The sleep runs in the background because a shell runs a trap at once when it interrupts
    // wait, but only after a foreground command has finished. The trap kills the sleep, which
    // would otherwise hold the terminal open and keep wait_exit waiting.
    auto s =
        shell_in_pty("sleep 100 & trap \"stty size; kill $!; exit 0\" WINCH; echo ready; wait");
    // "ready" is printed after the trap is set, so the resize cannot come too early for it.
    ASSERT_TRUE(eventually(*s, "ready", [](const PtySession& p) { return p.row(1) == "ready"; }));
    s->resize(30, 100);
    EXPECT_EQ(s->rows(), 30);
    EXPECT_EQ(s->cols(), 100);
    ASSERT_TRUE(
        eventually(*s, "the new size", [](const PtySession& p) { return p.row(2) == "30 100"; }));
    EXPECT_EQ(s->wait_exit(), (ExitStatus{true, 0}));
}

TEST(PtySession, ReportsHowTheProgramEnded) {
    auto exit3 = shell_in_pty("exit 3");
    EXPECT_EQ(exit3->wait_exit(), (ExitStatus{true, 3}));
    // $$ is the shell itself, so the session's own child dies by the signal.
    auto killed = shell_in_pty("kill -TERM $$");
    EXPECT_EQ(killed->wait_exit(), (ExitStatus{false, SIGTERM}));
}

TEST(PtySession, ReadsTheTerminalSettingsAsTheProgramLeftThem) {
    auto s = shell_in_pty("stty -echo -icanon");
    ASSERT_TRUE(s->wait_exit());
    // Filled when the child is reaped, which wait_exit has seen to.
    ASSERT_TRUE(s->final_termios());
    EXPECT_TRUE(s->initial_termios().c_lflag & ECHO);
    EXPECT_TRUE(s->initial_termios().c_lflag & ICANON);
    EXPECT_FALSE(s->final_termios()->c_lflag & ECHO);
    EXPECT_FALSE(s->final_termios()->c_lflag & ICANON);
    // The script did not touch ISIG; finding it still set shows that real settings were read and
    // not an empty structure.
    EXPECT_TRUE(s->final_termios()->c_lflag & ISIG);
}

// The end-of-program check must catch each way of leaving the terminal changed.
struct LeftBehind {
    // Becomes the last part of the test's name, so it has to be letters, digits or underscores and
    // differ from the other cases.
    const char* name;
    const char* script;
    // Otherwise, a text that the failure message must contain.
    const char* complaint; // empty: a clean end
};

// GoogleTest finds this by its name and argument type and shows the script for a failed case, not
// the bytes of the struct.
void PrintTo(const LeftBehind& c, std::ostream* os) {
    *os << c.script;
}

class EndedCleanly : public ::testing::TestWithParam<LeftBehind> {};

TEST_P(EndedCleanly, CatchesAChangedTerminal) {
    auto s = shell_in_pty(GetParam().script);
    ::testing::AssertionResult r = ended_cleanly(*s);
    std::string complaint = GetParam().complaint;
    if (complaint.empty()) {
        EXPECT_TRUE(r);
    } else {
        EXPECT_FALSE(r);
        // Failing is not enough: the message has to name the expected reason, or a case could pass
        // on some other complaint.
        EXPECT_NE(std::string(r.message()).find(complaint), std::string::npos) << r.message();
    }
}

// PutBack changes cursor visibility, cursor shape and text attributes and then undoes each, so the
// check must judge the final state and not the sequences sent. The later cases leave one kind of
// change behind; the scroll region 1 to 24, for example, leaves out the last of the 25 rows.
INSTANTIATE_TEST_SUITE_P(
    , EndedCleanly,
    ::testing::Values(LeftBehind{"Clean", "printf 'text\\n'", ""},
                      LeftBehind{"PutBack",
                                 "printf '\\033[?25l\\033[4 q\\033[?25h\\033[0 q\\033[7mx\\033[m'",
                                 ""},
                      LeftBehind{"ExitStatus", "exit 3", "exit status 3"},
                      LeftBehind{"EchoAndSignals", "stty -echo -isig", "-echo -isig"},
                      LeftBehind{"OutputProcessing", "stty -opost", "-opost"},
                      LeftBehind{"HiddenCursor", "printf '\\033[?25l'", "cursor left hidden"},
                      LeftBehind{"CursorShape", "printf '\\033[4 q'", "cursor shape"},
                      LeftBehind{"Attributes", "printf '\\033[7m'", "attributes"},
                      LeftBehind{"ScrollRegion", "printf '\\033[1;24r'", "scroll region"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(RunRedirected, FeedsStdinAndCapturesBothOutputs) {
    for (StdinFrom from : {StdinFrom::Pipe, StdinFrom::File}) {
        RunOptions o;
        // cat returns only at the end of its input, so the pipe case also shows that
        // run_redirected closes the pipe. The missing last newline must come through unchanged.
        o.child.argv = {"/bin/sh", "-c", "cat; echo err >&2; exit 4"};
        o.input = "abc\nlast line without end";
        o.stdin_from = from;
        RunResult r = run_redirected(o);
        EXPECT_EQ(r.status, (ExitStatus{true, 4})) << r;
        EXPECT_EQ(r.out, o.input);
        EXPECT_EQ(r.err, "err\n");
    }
}

TEST(RunRedirected, RunsWithoutATerminalInTheGivenFolder) {
    TempDir dir;
    RunOptions o;
    // /dev/tty opens only for a process with a controlling terminal, which the new session does
    // not have.
    o.child.argv = {"/bin/sh", "-c",
                    "if (: </dev/tty) 2>/dev/null; then echo tty; else echo no tty; fi; "
                    "test -t 0 || echo stdin redirected; pwd -P"};
    o.child.cwd = dir.path();
    RunResult r = run_redirected(o);
    // pwd -P and canonical both resolve symbolic links, so the paths agree even if the temporary
    // folder is reached through one.
    EXPECT_EQ(r.out,
              "no tty\nstdin redirected\n" + std::filesystem::canonical(dir.path()).string() + "\n")
        << r;
}

TEST(RunRedirected, MovesLargeStreamsBothWays) {
    std::string big;
    // At least 1 MiB, far more than a pipe holds by default on Linux. Writing it all before
    // reading would hang: cat would block on its full output and stop reading.
    for (int i = 0; big.size() < (1 << 20); ++i) big += std::to_string(i) + "\n";
    RunOptions cat;
    cat.child.argv = {"/bin/cat"};
    cat.input = big;
    RunResult copied = run_redirected(cat);
    EXPECT_EQ(copied.status, (ExitStatus{true, 0}));
    // EXPECT_EQ would print both long texts on a failure; this gives just the sizes.
    EXPECT_TRUE(copied.out == big) << copied.out.size() << " bytes of " << big.size();

    // A child that never reads its input does not stop the test.
    RunOptions ignores = cat;
    // The pipe breaks or is simply left unread; either way the result must be the child's own exit
    // status.
    ignores.child.argv = {"/bin/true"};
    EXPECT_EQ(run_redirected(ignores).status, (ExitStatus{true, 0}));
}

TEST(RunRedirected, KillsAChildStillRunningAtTheDeadline) {
    RunOptions o;
    // exec puts sleep in the shell's place, so the child itself is what outlasts the 300 ms.
    o.child.argv = {"/bin/sh", "-c", "echo started; exec sleep 60"};
    o.deadline = std::chrono::milliseconds(300);
    RunResult r = run_redirected(o);
    EXPECT_FALSE(r.status);
}

TEST(TempDir, HoldsFilesAndGoesAwayWithThem) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        // The length is given because the text begins with a zero byte, where a plain C string
        // would end.
        dir.write("a.gsv", std::string("\0\1\2", 3));
        EXPECT_EQ(dir.read("a.gsv"), std::string("\0\1\2", 3));
        std::filesystem::create_directory(dir.file("locked"));
        dir.write("locked/inner", "x");
        // A folder that is not empty and has no permissions is the hard case for the removal at
        // the end of this block.
        std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::none);
        // Just the top level is listed: locked/inner does not appear.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gsv", "locked"}));
        EXPECT_TRUE(dir.exists("a.gsv"));
        EXPECT_FALSE(dir.exists("b.gsv"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDir, MakesSaveFilesWithTheTool) {
    TempDir dir;
    // The command is the tool, then --slot and its value, then made.gsv.
    RunResult r = make_save(Mksave, dir, "made.gsv", {"--slot", "2=17,145,0,255"});
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_TRUE(dir.exists("made.gsv"));
    EXPECT_FALSE(dir.read("made.gsv").empty());
}

} // namespace
} // namespace e2e
