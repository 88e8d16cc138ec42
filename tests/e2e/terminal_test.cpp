// How the program lives with the terminal and the shell around it: job control, keys typed
// ahead, pipes on either side, hostile save names, wide, dumb and small terminals, and the
// locale's character set.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

const std::string Cmd = "Add item/Change item/Quit ?";

// A save whose slot 1 holds three items, so that an add shows in the file.
void add_save(const TempDir& dir, const std::string& name = "tmx.gsv") {
    std::array<mksave::SlotSpec, mksave::Slots> slots{mksave::holding({10, 20, 30}),
                                                      mksave::holding({}), mksave::holding({}),
                                                      mksave::holding({})};
    ASSERT_TRUE(mksave::write_save_file(dir.file(name), mksave::make_save_image(slots, 5)));
}

// Slot 1's fourth entry, where "a", "d", "17" puts the item.
int fourth_entry(const TempDir& dir, const std::string& name = "tmx.gsv") {
    return mksave::byte_at(mksave::read_save_file(dir.file(name)),
                           mksave::entry_position(1, 4, mksave::Copy::Primary));
}

std::unique_ptr<PtySession> start(const std::vector<std::string>& argv, const TempDir& dir,
                                  std::vector<std::string> env = {}, int rows = 25, int cols = 80) {
    PtyOptions o;
    o.child.argv = argv;
    o.child.cwd = dir.path();
    o.child.env = std::move(env);
    o.rows = rows;
    o.cols = cols;
    return std::make_unique<PtySession>(o);
}

bool on(const termios& t, tcflag_t termios::*field, tcflag_t bits) {
    return (t.*field & bits) == bits;
}

// The program's process among the children of the shell that started it.
pid_t program_under(pid_t shell) {
    std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                     "/children");
    pid_t child = 0;
    in >> child;
    return child;
}

// ---- Job control

struct StopCase {
    const char* name;
    int sig;
    bool puts_back; // SIGSTOP cannot be caught: nothing can be put back before it
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class JobControl : public ::testing::TestWithParam<StopCase> {};

// Stopped under an interactive shell and brought back with fg: the shell gets its terminal
// (settings and the whole screen as the region that scrolls), and the program gets raw mode
// back and draws its whole screen again, the answer typed so far included.
TEST_P(JobControl, StopPutsTheTerminalBackAndFgRedraws) {
    const StopCase& c = GetParam();
    TempDir dir;
    add_save(dir);
    auto s = start({"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"}, dir, {"PS1=$ "});
    ASSERT_TRUE(eventually(*s, "the shell's prompt", [](const PtySession& p) {
        return p.find_row([](const std::string& r) { return r == "$"; }) > 0;
    }));
    s->send(Veroedit + "\r");
    s->send("tm");
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? tm", 14));
    const std::vector<std::string> before = s->screen();
    const pid_t program = program_under(s->pid());
    ASSERT_GT(program, 0);

    ::kill(program, c.sig);
    ASSERT_TRUE(eventually(*s, "the shell reporting the stop", [](const PtySession& p) {
        return p.find_row([](const std::string& r) {
            return r.find("Stopped") == 0 || r.find("[1]+") == 0;
        }) > 0 &&
               p.cursor().visible;
    }));
    ASSERT_TRUE(eventually(*s, "the shell's prompt after the stop",
                           [](const PtySession& p) { return p.row(p.cursor().row) == "$"; }));
    if (c.puts_back) {
        termios now = s->current_termios();
        EXPECT_TRUE(on(now, &termios::c_lflag, ICANON | ECHO | ISIG));
        EXPECT_TRUE(on(now, &termios::c_iflag, ICRNL));
        EXPECT_TRUE(on(now, &termios::c_oflag, OPOST));
        auto lines = s->scrollback().size();
        s->emulate("\x1b[" + std::to_string(s->rows()) + ";1H\n");
        EXPECT_EQ(s->scrollback().size(), lines + 1) << "the scroll region was left set";
    }

    s->send("fg\r");
    ASSERT_TRUE(eventually(*s, "the whole screen drawn again", [&](const PtySession& p) {
        CursorState cur = p.cursor();
        return p.screen() == before && cur.visible && cur.row == 9 && cur.col == 14;
    }));
    termios raw = s->current_termios();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG)) << "raw mode not taken back";
    // Keys act at once again, and the answer goes on where it was.
    s->send("x.gsv\r1\r");
    ASSERT_TRUE(awaits_answer(*s, 7, Cmd, 29));
    s->send("q\r");
    ASSERT_TRUE(eventually(*s, "the shell's prompt after the end",
                           [](const PtySession& p) { return p.row(p.cursor().row) == "$"; }));
    s->send("exit\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

INSTANTIATE_TEST_SUITE_P(, JobControl,
                         ::testing::Values(StopCase{"SIGTSTP", SIGTSTP, true},
                                           StopCase{"SIGTTIN", SIGTTIN, true},
                                           StopCase{"SIGTTOU", SIGTTOU, true},
                                           StopCase{"SIGSTOP", SIGSTOP, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct ShellCase {
    const char* name;
    std::vector<std::string> argv;
};
void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.name;
}

class BgThenFg : public ::testing::TestWithParam<ShellCase> {};

// bg, then fg: in the background the program's read of the terminal stops it (SIGTTIN), and
// fg must draw the screen anew at once, not when a key ends that read. The shell waits until
// the read has stopped the program and takes the line that woke it before fg, so no key is
// left for the program.
TEST_P(BgThenFg, RedrawsWithoutAKey) {
    TempDir dir;
    add_save(dir);
    auto s = start(GetParam().argv, dir, {"PS1=$ "});
    auto at_prompt = [](const PtySession& p) { return p.row(p.cursor().row) == "$"; };
    ASSERT_TRUE(eventually(*s, "the shell's prompt", at_prompt));
    s->send(Veroedit + "\r");
    s->send("tm");
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? tm", 14));
    const std::vector<std::string> before = s->screen();
    const pid_t program = program_under(s->pid());
    ASSERT_GT(program, 0);

    ::kill(program, SIGTSTP);
    ASSERT_TRUE(eventually(*s, "the shell after the stop", [&](const PtySession& p) {
        return p.find_row([](const std::string& r) {
            return r.find("Stopped") != std::string::npos;
        }) > 0 &&
               at_prompt(p);
    }));
    const std::string stat = "/proc/" + std::to_string(program) + "/stat";
    s->send("bg; while read -r pid name state rest < " + stat +
            " && [ \"$state\" != T ]; do :; done; read line; fg\r\r");
    ASSERT_TRUE(eventually(*s, "the whole screen drawn again", [&](const PtySession& p) {
        CursorState cur = p.cursor();
        return p.screen() == before && cur.visible && cur.row == 9 && cur.col == 14;
    }));
    s->send("x.gsv\r1\r");
    ASSERT_TRUE(awaits_answer(*s, 7, Cmd, 29));
    s->send("q\r");
    ASSERT_TRUE(eventually(*s, "the shell's prompt after the end", at_prompt));
    s->send("exit\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

INSTANTIATE_TEST_SUITE_P(, BgThenFg,
                         ::testing::Values(ShellCase{"Bash",
                                                     {"/bin/bash", "--norc", "--noprofile",
                                                      "--noediting", "-i"}},
                                           ShellCase{"Dash", {"/bin/dash", "-i"}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Ctrl-Z typed at a question is a character of the answer, shown as its symbol.
TEST(TerminalKeys, CtrlZIsACharacterOfTheAnswer) {
    TempDir dir;
    auto s = start_in_pty(Veroedit, dir);
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ?", 12));
    s->send("a\x1a"
            "b");
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? a\u2192b", 15));
    s->send(key::CtrlC);
    ASSERT_TRUE(press_until_exit(*s, " "));
    EXPECT_TRUE(ended_cleanly(*s));
}

// rxvt's Alt with an arrow (ESC ESC [ A) is one key without a meaning: one bell, and the
// answer stays.
TEST(TerminalKeys, EscEscSequenceIsOneUnknownKey) {
    TempDir dir;
    auto s = start_in_pty(Veroedit, dir);
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ?", 12));
    s->send("abc");
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? abc", 15));
    const int bells = s->bells();
    s->send("\x1b\x1b[A");
    s->send("d");
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? abcd", 16));
    EXPECT_EQ(s->bells(), bells + 1);
    s->send(key::CtrlC);
    ASSERT_TRUE(press_until_exit(*s, " "));
    EXPECT_TRUE(ended_cleanly(*s));
}

// ---- Keys typed ahead

// Typed before the program set raw mode, the terminal's ICRNL made LF of each Enter; they
// still answer the questions.
TEST(TypedAhead, EnterTypedBeforeTheStartAnswers) {
    TempDir dir;
    add_save(dir);
    // The shell takes the first line; the rest waits in the terminal for the program.
    auto s = start({"/bin/sh", "-c", "read line; exec \"$0\"", Veroedit}, dir);
    s->send("go\rtmx.gsv\r1\r");
    ASSERT_TRUE(awaits_answer(*s, 7, Cmd, 29));
    EXPECT_FALSE(dir.exists("tmx.gsv1"));
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

// A listing that is slow (a stand-in for ls that waits for a file): keys typed meanwhile are
// neither echoed by the terminal nor changed (CR stays Enter), and answer the questions after.
class SlowListing : public ::testing::Test {
  protected:
    void SetUp() override { start_listing({}); }
    void start_listing(std::vector<std::string> env) {
        add_save(dir_);
        // Its first line (on standard error, past the grep of the listing command) shows that
        // it runs: the screen is what the harness waits on.
        bin_.write("ls", "#!/bin/sh\necho 'slow listing' >&2\nwhile [ ! -e \"" + bin_.file("go") +
                             "\" ]; do sleep 0.01; done\nexec /bin/ls \"$@\"\n");
        ASSERT_EQ(::chmod(bin_.file("ls").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        env.push_back("PATH=" + bin_.path() + ":" + (path ? path : "/usr/bin:/bin"));
        s_ = start({Veroedit}, dir_, env);
        ASSERT_TRUE(eventually(*s_, "the listing under way", [](const PtySession& p) {
            return p.find_row([](const std::string& r) { return r == "slow listing"; }) > 0;
        }));
    }
    TempDir dir_, bin_;
    std::unique_ptr<PtySession> s_;
};

TEST_F(SlowListing, KeysTypedMeanwhileAreNotEchoedAndAnswer) {
    termios during = s_->current_termios();
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON)) << "the terminal echoes keys meanwhile";
    EXPECT_FALSE(during.c_iflag & ICRNL) << "Enter typed meanwhile becomes LF";
    EXPECT_TRUE(on(during, &termios::c_lflag, ISIG)) << "Ctrl-C would not stop the listing";
    s_->send("tmx.gsv\r1\r");
    bin_.write("go", "");
    ASSERT_TRUE(awaits_answer(*s_, 7, Cmd, 29));
    s_->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s_));
}

TEST_F(SlowListing, CtrlCStopsTheListingAndLeavesNoMark) {
    s_->send(key::CtrlC);
    ASSERT_TRUE(eventually(*s_, "the file question", [](const PtySession& p) {
        int r = p.find_row([](const std::string& row) { return row == "Filename ?"; });
        return r > 0 && p.cursor().visible && p.cursor().row == r;
    }));
    for (const std::string& row : s_->screen()) EXPECT_EQ(row.find("^C"), std::string::npos);
    s_->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s_));
}

// The terminal empties its input queue on the interrupt key unless told not to: the keys typed
// before the Ctrl-C are the start of the answer all the same.
TEST_F(SlowListing, KeysTypedBeforeCtrlCAreKept) {
    s_->send("tm");
    s_->send(key::CtrlC);
    s_->send("x.gsv\r");
    ASSERT_TRUE(eventually(*s_, "the slot question after tmx.gsv", [](const PtySession& p) {
        int r = p.find_row([](const std::string& row) { return row == "Which saved game ?"; });
        return r > 1 && p.row(r - 1) == "Filename ? tmx.gsv";
    }));
    s_->send("1\rq\r");
    EXPECT_TRUE(ended_cleanly(*s_));
}

// In plain line mode too, Ctrl-C while the listing runs stops the listing, not the program:
// the interrupt it also sent the program is dropped, not kept for the first question.
class SlowListingInLineMode : public SlowListing {
  protected:
    void SetUp() override { start_listing({"TERM=dumb"}); }
};

TEST_F(SlowListingInLineMode, CtrlCStopsTheListingOnly) {
    s_->send(key::CtrlC);
    ASSERT_TRUE(eventually(*s_, "the file question", [](const PtySession& p) {
        return p.find_row([](const std::string& row) { return row == "Filename ?"; }) > 0;
    }));
    s_->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s_));
    for (const std::string& row : s_->screen()) EXPECT_EQ(row.find("*Break*"), std::string::npos);
}

// ---- Pipes

// Output piped through cat to the terminal, keyboard on the terminal: the terminal's own
// output processing stays, so the lines start at the left (no staircase).
TEST(Pipes, OutputThroughCatKeepsTheLinesStraight) {
    TempDir dir;
    add_save(dir);
    auto s = start({"/bin/sh", "-c", "\"$0\" | cat", Veroedit}, dir);
    ASSERT_TRUE(eventually(*s, "the file question",
                           [](const PtySession& p) { return p.row(9) == "Filename ?"; }));
    for (std::size_t r = 0; r < BannerRows.size(); ++r)
        EXPECT_EQ(s->row(int(r) + 1), BannerRows[r]);
    EXPECT_EQ(s->row(6), "tmx.gsv");
    s->send("tmx.gsv\r1\r");
    ASSERT_TRUE(eventually(*s, "the command question", [](const PtySession& p) {
        return p.find_row([](const std::string& r) { return r == Cmd; }) > 0;
    }));
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

const std::string AddScript = "tmx.gsv\n1\na\nd\n17\nq\n";

// The reader of standard output goes away: the dialogue goes on from its input, the edit is
// made, and the status is 0 (not the 141 of SIGPIPE).
TEST(Pipes, GoneReaderIsNoEnd) {
    for (const char* reader : {"true", "head -c 10"}) {
        SCOPED_TRACE(reader);
        TempDir dir;
        add_save(dir);
        RunOptions o;
        o.child.argv = {
            "/bin/bash", "-c",
            "\"$0\" | " + std::string(reader) + "; echo \"status ${PIPESTATUS[0]}\" >&2", Veroedit};
        o.child.cwd = dir.path();
        o.input = AddScript;
        RunResult r = run_redirected(o);
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
        EXPECT_EQ(r.err, "status 0\n");
        EXPECT_EQ(fourth_entry(dir), 17);
        if (std::string(reader) == "head -c 10") {
            EXPECT_EQ(r.out, "Quillfin s");
        }
    }
}

// The same with a reader gone before the first byte: the very first write fails.
TEST(Pipes, ReaderGoneBeforeTheStart) {
    TempDir dir;
    add_save(dir);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    int in = input_file(AddScript);
    ChildSetup setup;
    setup.argv = {Veroedit};
    setup.cwd = dir.path();
    ExecImage image(setup, child_environment(setup));
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::setsid();
        exec_child(image);
    }
    ::close(ends[1]);
    ::close(in);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(ExitStatus::from_wait_status(status), (ExitStatus{true, 0}));
    EXPECT_EQ(fourth_entry(dir), 17);
}

// ---- Hostile names

// Names made to reach a terminal raw: an OSC 52 clipboard write, a DCS, a C1 CSI, BEL, CR, an
// OSC never ended. Each shows with '?' for what is not printable, on the screen and in a
// redirected stream, and none of their controls goes out.
const std::vector<std::pair<std::string, std::string>> Planted = {
    {"osc\x1b]52;c;aGk=\x07.gsv", "osc?]52;c;aGk=?.gsv"},
    {"dcs\x1bP1$r0m\x1b\\.gsv", "dcs?P1$r0m?\\.gsv"},
    {"csi\xc2\x9b"
     "2J.gsv",
     "csi?2J.gsv"},
    {"bel\x07.gsv", "bel?.gsv"},
    {"cr\rzz.gsv", "cr?zz.gsv"},
    {"ot\x1b]0;x.gsv", "ot?]0;x.gsv"},
};

class HostileNames : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, shown] : Planted) dir_.write(name, "");
    }
    static void no_controls_of_names(const std::string& out) {
        for (std::string_view seq : {"\x1b]", "\x1bP", "\x07", "\xc2\x9b"})
            EXPECT_EQ(out.find(seq), std::string::npos) << ::testing::PrintToString(seq);
    }
    TempDir dir_;
};

TEST_F(HostileNames, OnTheScreen) {
    auto s = start({Veroedit}, dir_, {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(eventually(*s, "the file question", [](const PtySession& p) {
        return p.find_row([](const std::string& r) { return r == "Filename ?"; }) > 0;
    }));
    std::string shown;
    for (const std::string& row : s->screen()) shown += row + "\n";
    for (const auto& [name, want] : Planted) EXPECT_NE(shown.find(want), std::string::npos) << want;
    no_controls_of_names(s->output());
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

TEST_F(HostileNames, InARedirectedStream) {
    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir_.path();
    o.child.env = {"LC_ALL=C.UTF-8"};
    o.input = "q\n";
    RunResult r = run_redirected(o);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    for (const auto& [name, want] : Planted) EXPECT_NE(r.out.find(want), std::string::npos) << want;
    no_controls_of_names(r.out);
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        auto b = static_cast<unsigned char>(r.out[i]);
        EXPECT_TRUE(b == '\n' || (b >= 32 && b != 127)) << "byte " << int(b) << " at " << i;
    }
}

// ---- Widths and sizes

// On a terminal wider than 80 columns, "*Break*" behind an answer that ends in column 80 goes
// where the model puts it: at the start of the next row, with no empty row after it.
TEST(WideTerminal, BreakAfterColumn80LandsOnTheNextRow) {
    TempDir dir;
    auto s = start_in_pty(Veroedit, dir, 25, 100);
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ?", 12));
    const std::string answer(69, 'x'); // columns 12 to 80
    s->send(answer);
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ? " + answer, 80));
    s->send(key::CtrlC);
    ASSERT_TRUE(eventually(*s, "the key wait", [](const PtySession& p) {
        return p.row(11) == "Hit any key to return to system";
    }));
    EXPECT_EQ(s->row(9), "Filename ? " + answer);
    EXPECT_EQ(s->row(10), "*Break*");
    ASSERT_TRUE(press_until_exit(*s, " "));
    EXPECT_TRUE(ended_cleanly(*s));
}

// A window smaller than 80x24 says so on its bottom row, in reverse video, with its true size
// in a form that fits its width; the rest shows as much as fits, and everything comes back
// when it grows.
TEST(SmallWindow, NoticeOnTheBottomRowUntilItGrows) {
    TempDir dir;
    auto s = start_in_pty(Veroedit, dir, 15, 60);
    const std::string notice = "veroedit needs a window of 80x24; this one is 60x15";
    ASSERT_TRUE(eventually(*s, "the notice", [&](const PtySession& p) {
        return p.row(15) == notice && p.cell(15, 1).reverse;
    }));
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ?", 12));
    EXPECT_FALSE(s->cell(14, 1).reverse);

    const std::pair<int, std::string> widths[] = {
        {79, "veroedit needs a window of 80x24; this one is 79x10"},
        {50, "80x24 needed, 50x10"},
        {30, "80x24 needed, 30x10"},
    };
    for (const auto& [cols, text] : widths) {
        s->resize(10, cols);
        ASSERT_TRUE(eventually(
            *s, "the notice at " + std::to_string(cols) + " columns",
            [&](const PtySession& p) { return p.row(10) == text && p.cell(10, 1).reverse; }));
    }

    s->resize(25, 80);
    ASSERT_TRUE(eventually(*s, "the full screen", [](const PtySession& p) {
        return p.row(1) == BannerRows[0] && p.row(25).empty() && !p.cell(25, 1).reverse &&
               p.row(9) == "Filename ?";
    }));
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

// ---- Plain line mode

struct DumbCase {
    const char* name;
    std::vector<std::string> env, unset;
};
void PrintTo(const DumbCase& c, std::ostream* os) {
    *os << c.name;
}
class LineMode : public ::testing::TestWithParam<DumbCase> {};

std::unique_ptr<PtySession> start_with_term(const TempDir& dir, const DumbCase& c) {
    PtyOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.env = c.env;
    o.child.unset_env = c.unset;
    return std::make_unique<PtySession>(o);
}

// TERM dumb or unset: plain lines and no control sequence at all, answers typed with the
// terminal's line editing (canonical, echo on), and Ctrl-C still the stop key.
TEST_P(LineMode, PlainLinesAndTheTerminalsLineEditing) {
    TempDir dir;
    add_save(dir);
    auto started = start_with_term(dir, GetParam());
    PtySession& s = *started;
    ASSERT_TRUE(eventually(s, "the file question",
                           [](const PtySession& p) { return p.row(9) == "Filename ?"; }));
    for (std::size_t r = 0; r < BannerRows.size(); ++r) EXPECT_EQ(s.row(int(r) + 1), BannerRows[r]);
    termios now = s.current_termios();
    EXPECT_TRUE(on(now, &termios::c_lflag, ICANON | ECHO | ISIG));
    // Edited by the terminal: the mistake erased before Enter never reaches the program.
    s.send("tmq\x7fx.gsv\r");
    ASSERT_TRUE(eventually(s, "the slot question", [](const PtySession& p) {
        return p.row(9) == "Filename ? tmx.gsv" && p.row(10) == "Which saved game ?";
    }));
    s.send("1\ra\rd\r17\rq\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(fourth_entry(dir), 17);
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "a control sequence went out";
    EXPECT_TRUE(ended_cleanly(s));
}

TEST_P(LineMode, CtrlCStops) {
    TempDir dir;
    auto started = start_with_term(dir, GetParam());
    PtySession& s = *started;
    ASSERT_TRUE(eventually(s, "the file question",
                           [](const PtySession& p) { return p.row(9) == "Filename ?"; }));
    s.send("ab");
    s.send(key::CtrlC);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_NE(s.row(9).find("*Break*"), std::string::npos) << s.dump();
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
    EXPECT_TRUE(ended_cleanly(s));
}

INSTANTIATE_TEST_SUITE_P(, LineMode,
                         ::testing::Values(DumbCase{"TermDumb", {"TERM=dumb"}, {}},
                                           DumbCase{"TermUnset", {}, {"TERM"}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The terminal's echo stays as the program found it, and the program adds no copy of the
// answer: with echo on the terminal shows the answer once as it is typed; with echo off (an
// editor's shell buffer, which shows the typed line itself) nothing of it comes from here.
TEST(LineModeEcho, AsFoundAndNoSecondCopy) {
    for (bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo on" : "echo off");
        TempDir dir;
        add_save(dir);
        PtyOptions o;
        o.child.argv = {Veroedit};
        o.child.cwd = dir.path();
        o.child.env = {"TERM=dumb"};
        o.echo = echo;
        PtySession s(o);
        ASSERT_TRUE(eventually(s, "the file question", [](const PtySession& p) {
            return p.output().ends_with("Filename ? ");
        }));
        EXPECT_EQ((s.current_termios().c_lflag & ECHO) != 0, echo);
        s.send("tmx.gsv\r");
        ASSERT_TRUE(eventually(s, "the slot question", [](const PtySession& p) {
            return p.output().ends_with("Which saved game ? ");
        }));
        const std::string& out = s.output();
        const std::string after_question = out.substr(out.rfind("Filename ? "));
        EXPECT_EQ(after_question, echo ? "Filename ? tmx.gsv\r\nWhich saved game ? "
                                       : "Filename ? Which saved game ? ");
        s.send("1\rq\r");
        EXPECT_TRUE(ended_cleanly(s));
    }
}

// One stream on the terminal, the other elsewhere: nothing shows the answers but the program,
// which writes each behind its question, on the screen (answers from a pipe) and in the log
// (answers typed at the keyboard) alike.
TEST(LineModeOneStreamElsewhere, EachAnswerBehindItsQuestion) {
    const std::string dialogue = "Filename ? tmx.gsv\nWhich saved game ? 1\n";
    {
        SCOPED_TRACE("answers from a pipe");
        TempDir dir;
        add_save(dir);
        PtyOptions o;
        o.child.argv = {Veroedit};
        o.child.cwd = dir.path();
        o.child.env = {"TERM=dumb"};
        o.stdin_from = StdinFrom::Pipe;
        o.stdin_bytes = "tmx.gsv\n1\nq\n";
        PtySession s(o);
        ASSERT_TRUE(s.wait_exit());
        std::string shown;
        for (const std::string& row : s.screen()) shown += row + "\n";
        EXPECT_NE(shown.find(dialogue), std::string::npos) << s.dump();
        EXPECT_TRUE(ended_cleanly(s));
    }
    {
        SCOPED_TRACE("the dialogue into a log");
        TempDir dir;
        add_save(dir);
        auto s = start({"/bin/sh", "-c", "\"$0\" > session.log", Veroedit}, dir, {"TERM=dumb"});
        // Typed ahead: the terminal is in its line mode from the start and keeps the lines.
        s->send("tmx.gsv\r1\rq\r");
        EXPECT_TRUE(ended_cleanly(*s));
        EXPECT_NE(dir.read("session.log").find(dialogue), std::string::npos)
            << dir.read("session.log");
    }
}

// ---- The locale's character set

// A Latin-1 locale, made for the tests with localedef from the locales package's sources. It
// counts as made only when a program started in it finds its character set there: localedef
// leaves the locale's folder behind, empty, when it fails.
class Latin1Locale : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        locales_ = new TempDir;
        if (std::string(tools::Latin1Sources).empty()) return;
        RunOptions o;
        o.child.argv = {tools::Localedef, "-i",
                        "fr_FR",          "-f",
                        "ISO-8859-1",     locales_->file("fr_FR.ISO-8859-1")};
        o.child.env = {std::string("I18NPATH=") + tools::Latin1Sources};
        made_ = run_redirected(o);
        RunOptions charmap;
        charmap.child.argv = {tools::Locale, "charmap"};
        charmap.child.env = env();
        works_ = run_redirected(charmap);
    }
    static void TearDownTestSuite() {
        delete locales_;
        locales_ = nullptr;
    }
    void SetUp() override {
        if (std::string(tools::Latin1Sources).empty())
            GTEST_SKIP() << missing_tool("the fr_FR locale's sources", "locales");
        ASSERT_EQ(made_.status, (ExitStatus{true, 0}))
            << "localedef could not make fr_FR.ISO-8859-1: " << made_;
        ASSERT_EQ(works_.out, "ISO-8859-1\n")
            << "a program in the locale made does not find ISO-8859-1 (locale charmap): " << works_;
    }
    static std::vector<std::string> env() {
        return {"LOCPATH=" + locales_->path(), "LC_ALL=fr_FR.ISO-8859-1"};
    }
    static TempDir* locales_;
    static RunResult made_;
    static RunResult works_;
};
TempDir* Latin1Locale::locales_ = nullptr;
RunResult Latin1Locale::made_;
RunResult Latin1Locale::works_;

// Names and typed letters in Latin-1 (é is the byte 0xE9), and no UTF-8 anywhere in what
// goes out: what the set lacks is '?'.
TEST_F(Latin1Locale, TheScreenSpeaksLatin1) {
    TempDir dir;
    add_save(dir, "\xe9t\xe9.gsv");
    auto s = start({Veroedit}, dir, env());
    ASSERT_TRUE(eventually(*s, "the file question", [](const PtySession& p) {
        return p.find_row([](const std::string& r) { return r == "Filename ?"; }) > 0;
    }));
    EXPECT_NE(s->output().find("\xe9t\xe9.gsv"), std::string::npos);
    const int bells = s->bells();
    s->send("\xe9t\xe9.gsv\r");
    ASSERT_TRUE(eventually(*s, "the slot question", [](const PtySession& p) {
        return p.find_row([](const std::string& r) { return r == "Which saved game ?"; }) > 0;
    }));
    s->send("\x01"); // Ctrl-A, shown as the smiling face that Latin-1 lacks
    s->send("\x7f"
            "1\ra\rd\r17\rq\r");
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->bells(), bells) << "a Latin-1 letter refused";
    EXPECT_EQ(fourth_entry(dir, "\xe9t\xe9.gsv"), 17);
    for (std::size_t i = 0; i < s->output().size(); ++i) {
        auto b = static_cast<unsigned char>(s->output()[i]);
        EXPECT_TRUE(b < 0x80 || b == 0xE9) << "byte " << int(b) << " at " << i;
    }
    EXPECT_TRUE(ended_cleanly(*s));
}

TEST_F(Latin1Locale, RedirectedAnswerNamesALatin1File) {
    TempDir dir;
    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.env = env();
    o.input = "caf\xe9.gsv\n1\nq\n";
    RunResult r = run_redirected(o);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_TRUE(dir.exists("caf\xe9.gsv"));
    EXPECT_NE(r.out.find("Filename ? caf\xe9.gsv\n"), std::string::npos) << r;
}

// iconv only for a set other than UTF-8: the C, POSIX and UTF-8 locales load no conversion.
TEST_F(Latin1Locale, ConversionsLoadedOnlyForOtherSets) {
    if (strace_path().empty()) GTEST_SKIP() << missing_tool("strace", "strace");
    struct Case {
        std::string locale;
        bool converts;
    };
    const Case cases[] = {
        {"C", false}, {"POSIX", false}, {"C.UTF-8", false}, {"fr_FR.ISO-8859-1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TempDir dir;
        RunOptions o;
        o.child.argv = {strace_path(), "-qq",          "-o",    dir.file("trace"),
                        "-e",          "trace=openat", Veroedit};
        o.child.cwd = dir.path();
        o.child.env = {"LOCPATH=" + locales_->path(), "LC_ALL=" + c.locale};
        o.input = "q\n";
        RunResult r = run_redirected(o);
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
        std::string trace = dir.read("trace");
        bool module = false;
        for (std::size_t at = trace.find("/gconv/"); at != std::string::npos;
             at = trace.find("/gconv/", at + 1))
            module = module || trace.compare(trace.find('"', at) - 3, 3, ".so") == 0;
        EXPECT_EQ(module, c.converts) << trace;
    }
}

} // namespace
} // namespace e2e
