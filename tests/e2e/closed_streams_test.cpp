// Started with standard streams closed, the program still edits only what it is told to:
// the save never takes the descriptor of a closed stream, so no log text lands in it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <termios.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "scripted_edit.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;

const std::string SaveName = "s.gsv";
const std::vector<ScriptedEdit> Changes = {{false, 1, 5}, {false, 2, 200}, {false, 1, 9}};

// The changes, each after paging through the picker: a log of several writes' worth, which
// the save would take in if it had the descriptor of standard output.
std::string script() {
    std::string s = SaveName + "\n1\n";
    for (const ScriptedEdit& e : Changes) {
        std::string lines = e.lines();
        s += lines.insert(lines.find("d\n"), "n\nn\nn\n");
    }
    return s + "q\n";
}

Image original() {
    std::array<mksave::SlotSpec, mksave::Slots> slots = mksave::varied_slots(3);
    slots[0] = mksave::holding({17, 145});
    return mksave::make_save_image(slots, 8);
}

Image after_changes() {
    Image img = original();
    for (const ScriptedEdit& e : Changes) apply_edit(img, 1, e);
    return img;
}

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    bool edits;          // stdin is there: the script runs and makes its change
    const char* out_has; // a text the log must hold (stdout open), or nothing
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, TheSaveHoldsExactlyTheEdit) {
    const ClosedCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), original()));
    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.closed = c.closed;
    o.input = script();
    RunResult r = run_redirected(o);

    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(mksave::read_save_file(dir.file(SaveName)), c.edits ? after_changes() : original())
        << r;
    EXPECT_EQ(dir.names(), std::vector<std::string>{SaveName});
    if (*c.out_has) {
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r;
    }
    if (c.edits && r.out.size() > 0) {
        EXPECT_GT(r.out.size(), 8192u) << "too short a log to show where it goes";
    }
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ClosedStreams,
    ::testing::Values(ClosedCase{"Stdout", {1}, true, ""},
                      ClosedCase{"Stderr", {2}, true, "Replace with what item ? 9\n"},
                      ClosedCase{"StdoutAndStderr", {1, 2}, true, ""},
                      // No answers at all: the first question meets the end of the input.
                      ClosedCase{"Stdin", {0}, false, "Input past end of file"},
                      ClosedCase{"All", {0, 1, 2}, false, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Typed on a terminal with standard output closed: the dialogue runs as with a redirected
// output that goes nowhere, and the terminal gets its settings back.
TEST(ClosedStreamsOnTerminal, TypedAnswersEditTheSave) {
    TempDir dir;
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), original()));
    PtyOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.closed = {1};
    PtySession s(o);
    // Nothing shows, so there is nothing to wait for but raw mode (keys typed before it would
    // go through the terminal's line editing); typed ahead, they wait in its queue.
    auto raw = [](const PtySession& p) { return (p.current_termios().c_lflag & ICANON) == 0; };
    const auto end = std::chrono::steady_clock::now() + DefaultDeadline;
    while (!raw(s) && !s.ended() && std::chrono::steady_clock::now() < end)
        s.wait_until(raw, std::chrono::milliseconds(20));
    ASSERT_TRUE(raw(s)) << "the program never took the terminal";
    std::string keys = script();
    for (char& k : keys)
        if (k == '\n') k = '\r';
    s.send(keys);
    std::optional<ExitStatus> st = s.wait_exit();
    ASSERT_TRUE(st.has_value()) << s.dump();
    EXPECT_EQ(*st, (ExitStatus{true, 0}));
    EXPECT_EQ(mksave::read_save_file(dir.file(SaveName)), after_changes());
    ASSERT_TRUE(s.final_termios().has_value());
    EXPECT_EQ(flag_differences(s.initial_termios(), *s.final_termios()), "");
}

} // namespace
} // namespace e2e
