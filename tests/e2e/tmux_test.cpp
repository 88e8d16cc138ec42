// The same sessions of keys in tmux and behind libvterm: a second terminal emulator must show
// the same screens, row for row, with the cursor in the same place.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// tmux answers through a client process per command; a loaded machine makes that slow.
constexpr auto TmuxDeadline = 2 * DefaultDeadline;

struct Screen {
    std::vector<std::string> rows; // trailing blanks removed
    int cursor_row = 0, cursor_col = 0;
    bool visible = false;
    friend bool operator==(const Screen&, const Screen&) = default;
};

std::ostream& operator<<(std::ostream& os, const Screen& s) {
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        os << (r < 9 ? " " : "") << r + 1 << "|" << s.rows[r] << "\n";
    }
    return os << "cursor row " << s.cursor_row << " col " << s.cursor_col
              << (s.visible ? " visible" : " hidden") << "\n";
}

std::string differences(const Screen& want, const Screen& got) {
    std::ostringstream os;
    for (std::size_t r = 0; r < std::max(want.rows.size(), got.rows.size()); ++r) {
        std::string w = r < want.rows.size() ? want.rows[r] : "(none)";
        std::string g = r < got.rows.size() ? got.rows[r] : "(none)";
        if (w != g) os << "row " << r + 1 << ": libvterm \"" << w << "\", tmux \"" << g << "\"\n";
    }
    if (want.cursor_row != got.cursor_row || want.cursor_col != got.cursor_col ||
        want.visible != got.visible)
        os << "cursor: libvterm " << want.cursor_row << "," << want.cursor_col
           << (want.visible ? " visible" : " hidden") << ", tmux " << got.cursor_row << ","
           << got.cursor_col << (got.visible ? " visible" : " hidden") << "\n";
    return os.str();
}

Screen screen_of(const PtySession& s) {
    CursorState c = s.cursor();
    return {s.screen(), c.row, c.col, c.visible};
}

// A tmux server of its own with one detached session running the program, which a shell
// wraps to keep the terminal's settings before and after it and its exit status in files.
class TmuxSession {
  public:
    // Runs the program in the wrapper, or `program` instead when given (an interactive shell).
    TmuxSession(const std::string& tmux, const TempDir& dir, int rows, int cols,
                std::vector<std::string> program = {})
        : tmux_(tmux), dir_(dir), rows_(rows) {
        static std::atomic<int> counter{0};
        socket_ = "veroedit-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        const std::string wrapper = "stty -g > .stty-before; \"$0\"; echo $? > .status.new; "
                                    "stty -g > .stty-after; mv .status.new .status; "
                                    "exec sleep 3600";
        if (program.empty()) program = {"/bin/sh", "-c", wrapper, Veroedit};
        std::vector<std::string> args = {
            "new-session",        "-d", "-x",      std::to_string(cols), "-y",
            std::to_string(rows), "-c", dir.path()};
        args.insert(args.end(), program.begin(), program.end());
        RunResult r = command(args);
        started_ = r.status == ExitStatus{true, 0};
        if (!started_) failure_ = "tmux new-session failed: " + ::testing::PrintToString(r);
        RunResult where = command({"display-message", "-p", "#{socket_path}"});
        if (where.status == ExitStatus{true, 0} && !where.out.empty())
            socket_path_ = where.out.substr(0, where.out.find('\n'));
    }
    ~TmuxSession() {
        command({"kill-server"});
        // The server leaves its socket behind.
        if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    const std::string& failure() const { return failure_; }

    // The bytes as keys, exactly as they are (send-keys -H: one key per byte).
    void send(std::string_view bytes) {
        std::vector<std::string> args = {"send-keys", "-t", target(), "-H"};
        for (unsigned char b : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", b);
            args.emplace_back(hex);
        }
        RunResult r = command(args);
        if (r.status != ExitStatus{true, 0}) ADD_FAILURE() << "tmux send-keys failed: " << r;
    }

    // The visible rows and the cursor, taken in one tmux command.
    std::optional<Screen> screen() {
        RunResult r = command({"capture-pane", "-p", "-t", target(), ";", "display-message", "-p",
                               "-t", target(), "#{cursor_x} #{cursor_y} #{cursor_flag}"});
        if (r.status != ExitStatus{true, 0}) return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.size() != static_cast<std::size_t>(rows_) + 1) return std::nullopt;
        Screen s;
        std::istringstream cursor(lines.back());
        int x = -1, y = -1, flag = 0;
        if (!(cursor >> x >> y >> flag)) return std::nullopt;
        lines.pop_back();
        for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
        s.rows = lines;
        s.cursor_row = y + 1;
        s.cursor_col = x + 1;
        s.visible = flag != 0;
        return s;
    }

    // Polls until the screen is `want`; the last screen seen otherwise.
    ::testing::AssertionResult shows(const Screen& want, const std::string& step) {
        auto end = std::chrono::steady_clock::now() + TmuxDeadline;
        std::optional<Screen> last;
        for (;;) {
            last = screen();
            if (last && *last == want) return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(20ms);
        }
        auto failure = ::testing::AssertionFailure() << "after " << step << ":\n";
        if (!last) return failure << "tmux gave no screen";
        return failure << differences(want, *last) << "libvterm:\n" << want << "tmux:\n" << *last;
    }

    // Polls until the screen meets pred.
    ::testing::AssertionResult until(const std::string& what,
                                     const std::function<bool(const Screen&)>& pred) {
        auto end = std::chrono::steady_clock::now() + TmuxDeadline;
        std::optional<Screen> last;
        for (;;) {
            last = screen();
            if (last && pred(*last)) return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(20ms);
        }
        auto failure = ::testing::AssertionFailure() << "never saw in tmux: " << what << "\n";
        if (!last) return failure << "tmux gave no screen";
        return failure << *last;
    }

    // The process that the pane runs.
    pid_t pane_pid() {
        RunResult r = command({"display-message", "-p", "-t", target(), "#{pane_pid}"});
        return r.status == ExitStatus{true, 0} ? static_cast<pid_t>(std::atoi(r.out.c_str())) : 0;
    }

    bool ended() const { return dir_.exists(".status"); }
    // Presses the key until the program has ended (a key wait discards keys pressed during its
    // pause).
    ::testing::AssertionResult press_until_exit(std::string_view key) {
        auto end = std::chrono::steady_clock::now() + TmuxDeadline;
        while (std::chrono::steady_clock::now() < end) {
            send(key);
            for (int i = 0; i < 15 && !ended(); ++i) std::this_thread::sleep_for(20ms);
            if (ended()) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no key ended the program in tmux";
    }
    ::testing::AssertionResult wait_exit() {
        auto end = std::chrono::steady_clock::now() + TmuxDeadline;
        while (!ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        if (ended()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program did not end in tmux";
    }
    std::string file(const std::string& name) const { return dir_.read(name); }

  private:
    std::string target() const { return "=veroedit:0.0"; }
    RunResult command(std::vector<std::string> args) {
        RunOptions o;
        o.child.argv = {tmux_, "-L", socket_, "-f", "/dev/null"};
        // The session's name, set where it is made.
        if (!args.empty() && args[0] == "new-session")
            args.insert(args.begin() + 1, {"-s", "veroedit"});
        o.child.argv.insert(o.child.argv.end(), args.begin(), args.end());
        o.child.unset_env = {"TMUX", "TMUX_PANE"};
        o.deadline = TmuxDeadline;
        return run_redirected(o);
    }

    std::string tmux_;
    const TempDir& dir_;
    int rows_;
    std::string socket_, socket_path_;
    bool started_ = false;
    std::string failure_;
};

// What the program waits at after a step: the row holding the cursor reads `at` (trailing
// blanks removed) with the cursor in column `col`, and the row above reads `above` when
// given. The cursor's visibility is compared between the emulators, not prescribed.
struct Expect {
    int row;
    std::string at;
    int col;
    std::optional<std::string> above;
};

enum class Then { Wait, PressUntilExit, Exit };

struct Step {
    std::string keys;
    Expect expect;
    Then then = Then::Wait;
};

bool meets(const PtySession& s, const Expect& e) {
    CursorState c = s.cursor();
    return c.row == e.row && c.col == e.col && s.row(e.row) == e.at &&
           (!e.above || (e.row > 1 && s.row(e.row - 1) == *e.above));
}

const std::string Cmd = "Add item/Change item/Quit ?";

// Slot 1: fifteen entries, so that the add fills the pack.
const std::vector<std::uint8_t> Slot1 = {17, 0, 128, 145, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

const std::vector<Step> WholeSession = {
    {"", {9, "Filename ?", 12, {}}},
    {"tmx.gsv\r", {10, "Which saved game ?", 20, {}}},
    {"5\r", {12, "Which saved game ?", 20, "there are 4 slots duh"}},
    {"1\r", {19, Cmd, 29, {}}},
    {"x\r", {20, Cmd, 29, Cmd + " x"}},
    {"a\r", {23, "Next/Done ?", 13, {}}},
    {"zz\r", {23, "Next/Done ? zz", 13, {}}},
    {"n\r", {22, "Previous/Done ?", 17, {}}},
    {"p\r", {23, "Next/Done ?", 13, {}}},
    {"n\r", {22, "Previous/Done ?", 17, {}}},
    {"d\r", {1, "Add what item?", 16, {}}},
    {"300\r", {3, "Add what item?", 16, "item codes go from 0 to 255"}},
    {"17\r", {20, Cmd, 29, {}}},
    {"a\r", {22, Cmd, 29, "error: pack is full"}},
    {"c\r", {23, "Change which item(1-16) ?", 27, {}}},
    {"2\r", {23, "Next/Done ?", 13, {}}},
    {"d\r", {1, "Replace with what item ?", 26, {}}},
    {"20\r", {20, Cmd, 29, {}}},
    {"q\r", {}, Then::Exit},
};

const std::vector<Step> FailureSession = {
    {"", {9, "Filename ?", 12, {}}},
    {"dir.gsv\r", {13, "Hit any key to return to system", 32, {}}},
    {" ", {}, Then::PressUntilExit},
};

const std::vector<Step> BreakSession = {
    {"", {9, "Filename ?", 12, {}}},
    {"tmx.gsv\r", {10, "Which saved game ?", 20, {}}},
    {"1\r", {19, Cmd, 29, {}}},
    {"ab\x03", {20, "Hit any key to return to system", 32, Cmd + " ab*Break*"}},
    {" ", {}, Then::PressUntilExit},
};

// Wider than 80 columns: "*Break*" behind an answer that ends in column 80.
const std::vector<Step> BreakAtColumn80Session = {
    {"", {9, "Filename ?", 12, {}}},
    {std::string(69, 'x'), {9, "Filename ? " + std::string(69, 'x'), 80, {}}},
    {"\x03", {11, "Hit any key to return to system", 32, "*Break*"}},
    {" ", {}, Then::PressUntilExit},
};

// Smaller than 80x24: the notice on the bottom row, the question still in sight.
const std::vector<Step> SmallWindowSession = {
    {"", {9, "Filename ?", 12, {}}},
    {"q\r", {}, Then::Exit},
};

struct SessionCase {
    const char* name;
    const std::vector<Step>* steps;
    int rows;
    int cols = 80;
};
void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class InTmux : public ::testing::TestWithParam<SessionCase> {
  protected:
    void SetUp() override {
        tmux_ = tools::Tmux;
        if (tmux_.empty()) GTEST_SKIP() << missing_tool("tmux", "tmux");
    }
    // A folder with the save and a folder that cannot be opened as one.
    void prepare(const TempDir& dir) {
        std::array<mksave::SlotSpec, mksave::Slots> slots{
            mksave::holding(Slot1), mksave::holding({}), mksave::holding({}), mksave::holding({})};
        ASSERT_TRUE(
            mksave::write_save_file(dir.file("tmx.gsv"), mksave::make_save_image(slots, 5)));
        std::filesystem::create_directory(dir.file("dir.gsv"));
    }
    std::string tmux_;
};

TEST_P(InTmux, SameScreensAsLibvterm) {
    const SessionCase& c = GetParam();
    const std::vector<Step>& steps = *c.steps;

    // First behind libvterm, where each step's screen is checked and kept.
    TempDir vdir;
    prepare(vdir);
    auto v = start_in_pty(Veroedit, vdir, c.rows, c.cols);
    std::vector<Screen> screens;
    for (const Step& step : steps) {
        if (step.then == Then::Wait) {
            v->send(step.keys);
            const Expect& e = step.expect;
            ASSERT_TRUE(eventually(*v, "row " + std::to_string(e.row) + " \"" + e.at + "\"",
                                   [&](const PtySession& p) { return meets(p, e); }));
        } else if (step.then == Then::PressUntilExit) {
            ASSERT_TRUE(e2e::press_until_exit(*v, step.keys));
        } else {
            v->send(step.keys);
            ASSERT_TRUE(v->wait_exit()) << v->dump();
        }
        screens.push_back(screen_of(*v));
    }
    EXPECT_TRUE(ended_cleanly(*v));

    // Then the same keys in tmux; each screen must come out the same.
    TempDir tdir;
    prepare(tdir);
    TmuxSession t(tmux_, tdir, c.rows, c.cols);
    ASSERT_TRUE(t.started()) << t.failure();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        std::string what = "step " + std::to_string(i) + " (keys \"" + step.keys + "\")";
        if (step.then == Then::PressUntilExit) {
            ASSERT_TRUE(t.press_until_exit(step.keys));
        } else {
            if (!step.keys.empty()) t.send(step.keys);
            if (step.then == Then::Exit) {
                ASSERT_TRUE(t.wait_exit());
            }
        }
        ASSERT_TRUE(t.shows(screens[i], what));
    }
    EXPECT_EQ(t.file(".status"), "0\n");
    EXPECT_EQ(t.file(".stty-after"), t.file(".stty-before")) << "terminal settings not restored";
    EXPECT_EQ(mksave::read_save_file(tdir.file("tmx.gsv")),
              mksave::read_save_file(vdir.file("tmx.gsv")));
}

INSTANTIATE_TEST_SUITE_P(
    , InTmux,
    ::testing::Values(SessionCase{"WholeSession", &WholeSession, 25},
                      SessionCase{"WholeSessionOn80x24", &WholeSession, 24},
                      SessionCase{"FailureReport", &FailureSession, 25},
                      SessionCase{"BreakOn80x24", &BreakSession, 24},
                      SessionCase{"BreakAtColumn80On100Columns", &BreakAtColumn80Session, 25, 100},
                      SessionCase{"SmallWindow60x15", &SmallWindowSession, 15, 60}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Stopped under an interactive shell in tmux and brought back with fg: the shell's lines are
// gone again, the whole screen is drawn anew with the answer typed so far, and keys act.
TEST(InTmuxShell, StopAndFgRedrawTheWholeScreen) {
    const std::string tmux = tools::Tmux;
    if (tmux.empty()) GTEST_SKIP() << missing_tool("tmux", "tmux");
    TempDir dir;
    std::array<mksave::SlotSpec, mksave::Slots> slots{mksave::holding({10, 20, 30}),
                                                      mksave::holding({}), mksave::holding({}),
                                                      mksave::holding({})};
    ASSERT_TRUE(mksave::write_save_file(dir.file("tmx.gsv"), mksave::make_save_image(slots, 5)));
    TmuxSession t(
        tmux, dir, 25, 80,
        {"/usr/bin/env", "PS1=$ ", "/bin/bash", "--norc", "--noprofile", "--noediting", "-i"});
    ASSERT_TRUE(t.started()) << t.failure();
    auto prompt = [](const Screen& s) {
        return s.cursor_row >= 1 && s.rows[static_cast<std::size_t>(s.cursor_row - 1)] == "$";
    };
    ASSERT_TRUE(t.until("the shell's prompt", prompt));
    t.send(Veroedit + "\rtm");
    Screen before;
    ASSERT_TRUE(t.until("the answer begun", [&](const Screen& s) {
        before = s;
        return s.rows[8] == "Filename ? tm" && s.cursor_row == 9 && s.cursor_col == 14;
    }));
    std::ifstream children("/proc/" + std::to_string(t.pane_pid()) + "/task/" +
                           std::to_string(t.pane_pid()) + "/children");
    pid_t program = 0;
    children >> program;
    ASSERT_GT(program, 0);

    ::kill(program, SIGTSTP);
    ASSERT_TRUE(t.until("the shell after the stop", [&](const Screen& s) {
        for (const auto& row : s.rows)
            if (row.rfind("[1]+", 0) == 0) return prompt(s);
        return false;
    }));
    t.send("fg\r");
    ASSERT_TRUE(t.until("the whole screen drawn again", [&](const Screen& s) {
        return s.rows == before.rows && s.cursor_row == 9 && s.cursor_col == 14 && s.visible;
    }));
    t.send("x.gsv\r1\r");
    ASSERT_TRUE(t.until("the inventory", [](const Screen& s) { return s.rows[6] == Cmd; }));
    t.send("q\r");
    ASSERT_TRUE(t.until("the shell after the end", prompt));
}

} // namespace
} // namespace e2e
