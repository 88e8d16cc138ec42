// A terminating signal at any moment of a scripted session: the save holds whole edits
// only, and a terminal gets its settings back.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

#include "child_watch.hpp"
#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "scripted_edit.hpp"
#include "support/ending_signals.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;
using Edit = ScriptedEdit;

constexpr int Slot = 1;
const std::string SaveName = "kill.gsv";

// The questions after which the program writes an edit.
std::size_t code_questions(const std::string& out) {
    std::size_t n = 0;
    for (std::string_view q : {"Add what item? ", "Replace with what item ? "})
        for (auto at = out.find(q); at != std::string::npos; at = out.find(q, at + 1)) ++n;
    return n;
}

// Sleeping would round such short delays up to the timer's slack.
void spin_for(std::chrono::microseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// The program with its standard input and output (and error) on pipes.
class PipedRun {
  public:
    explicit PipedRun(const std::string& cwd) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        ChildSetup setup;
        setup.argv = {Veroedit};
        setup.cwd = cwd;
        ExecImage image(setup, child_environment(setup));
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::setsid();
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            exec_child(image);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        child_ = std::make_unique<ChildWatch>(pid);
    }
    ~PipedRun() {
        child_.reset(); // kills the child if it still runs
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
    }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    pid_t pid() const { return child_->pid(); }
    const std::string& out() const { return out_text_; }

    // Scripts here are far smaller than a pipe's buffer. A child that has gone takes nothing.
    void send(std::string_view bytes) {
        while (!bytes.empty() && in_ >= 0) {
            ssize_t n = ::write(in_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads output until pred holds or the output ends; false at the deadline.
    bool read_until(const std::function<bool(const std::string&)>& pred) {
        auto end = std::chrono::steady_clock::now() + DefaultDeadline;
        while (!pred(out_text_)) {
            if (out_ < 0) return pred(out_text_);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                throw std::runtime_error("poll failed");
            if (p.revents) drain();
        }
        return true;
    }

    // Reads the rest of the output and waits for the end; empty at the deadline.
    std::optional<ExitStatus> finish() {
        auto end = std::chrono::steady_clock::now() + DefaultDeadline;
        while (out_ >= 0 || !child_->check()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            std::vector<pollfd> fds;
            if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
            int timeout = child_->add_to_poll(fds, static_cast<int>(left.count()));
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                throw std::runtime_error("poll failed");
            if (out_ >= 0 && fds[0].revents) drain();
        }
        return child_->status();
    }

  private:
    void drain() {
        char buf[65536];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n > 0) {
            out_text_.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(out_);
            out_ = -1;
        }
    }

    int in_ = -1, out_ = -1;
    std::string out_text_;
    std::unique_ptr<ChildWatch> child_;
};

class KillDuringSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // A child that dies must not take the test down when it is written to.
        ::signal(SIGPIPE, SIG_IGN);
        std::array<mksave::SlotSpec, mksave::Slots> slots = mksave::varied_slots(5);
        slots[Slot - 1] = mksave::holding({5, 6});
        states_.push_back(mksave::make_save_image(slots, 9));

        std::mt19937 rng(20240611);
        int count = 2;
        for (int i = 0; i < 14; ++i) {
            Edit e{i % 3 != 2, 0, static_cast<int>(rng() % 256)};
            if (!e.add) e.entry = 1 + static_cast<int>(rng() % static_cast<unsigned>(count));
            count += e.add;
            edits_.push_back(e);
            states_.push_back(states_.back());
            apply_edit(states_.back(), Slot, e);
        }
    }

    std::string head() const { return SaveName + "\n" + std::to_string(Slot) + "\n"; }
    // The answers of edits first to last - 1 (to the end by default).
    std::string edits_from(std::size_t first, std::size_t last = SIZE_MAX) const {
        std::string s;
        for (std::size_t i = first; i < std::min(last, edits_.size()); ++i) s += edits_[i].lines();
        return s;
    }

    // The file holds the state after some number of whole edits, at least `done`; which one.
    ::testing::AssertionResult holds_whole_edits(std::size_t done, std::size_t* which) const {
        Image file = mksave::read_save_file(dir_.file(SaveName));
        for (int slot = 1; slot <= mksave::Slots; ++slot)
            if (!mksave::slot_consistent(file, slot))
                return ::testing::AssertionFailure() << "slot " << slot << " torn";
        for (std::size_t j = done; j < states_.size(); ++j)
            if (file == states_[j]) {
                *which = j;
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure()
               << "the file is no state after " << done << " or more whole edits";
    }

    TempDir dir_;
    std::vector<Edit> edits_;
    std::vector<Image> states_; // states_[j]: after the first j edits
};

TEST_F(KillDuringSession, TheSaveHoldsOnlyWholeEdits) {
    // Undisturbed, the script makes every edit and ends in order.
    std::chrono::microseconds session{0};
    {
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), states_.front()));
        PipedRun run(dir_.path());
        const auto start = std::chrono::steady_clock::now();
        run.send(head() + edits_from(0) + "q\n");
        std::optional<ExitStatus> st = run.finish();
        // Only to spread the moments of the signal over a session's length.
        session = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        ASSERT_EQ(st, (ExitStatus{true, 0})) << run.out();
        ASSERT_EQ(mksave::read_save_file(dir_.file(SaveName)), states_.back()) << run.out();
    }

    // Signals that end the program by default, the first two sent by terminals and service
    // managers, the others by timers and other programs.
    constexpr int Signals[] = {SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
    std::mt19937 rng(7);
    constexpr int Runs = 80;
    int killed = 0;
    for (int i = 0; i < Runs; ++i) {
        const int sig = Signals[i % std::size(Signals)];
        const auto e = static_cast<std::size_t>(rng() % edits_.size());
        // Most runs wait for the code question of edit e, send its answer with the rest of the
        // script and then the signal 0 to 117 us later, so that it often meets the edit's
        // writes; a fifth of these send the signal in place of the answer, while the
        // program waits. Every third run sends the whole script at once and the signal at a
        // random point of the time a whole session took. (Counted so that each signal meets
        // each of these ways.)
        const bool free_running = i % 3 == 2;
        const bool at_prompt = !free_running && i % 5 == 0;
        const auto delay = free_running ? session * static_cast<int>(rng() % 100) / 100
                                        : std::chrono::microseconds(3 * (i % 40));
        SCOPED_TRACE(
            "run " + std::to_string(i) + ": " + ::strsignal(sig) +
            (free_running ? std::string(" into the session")
                          : " at edit " + std::to_string(e + 1)) +
            (at_prompt ? " while it waits" : ", " + std::to_string(delay.count()) + " us"));

        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), states_.front()));
        PipedRun run(dir_.path());
        std::size_t done = 0;
        if (free_running) {
            run.send(head() + edits_from(0) + "q\n");
        } else {
            const std::string last = edits_[e].last_line();
            const std::string lines = edits_[e].lines();
            run.send(head() + edits_from(0, e) + lines.substr(0, lines.size() - last.size()));
            ASSERT_TRUE(run.read_until([&](const std::string& out) {
                return code_questions(out) == e + 1;
            })) << run.out();
            done = e;
            if (!at_prompt) run.send(last + edits_from(e + 1) + "q\n");
        }
        if (!at_prompt) spin_for(delay);
        ASSERT_EQ(::kill(run.pid(), sig), 0);

        std::optional<ExitStatus> st = run.finish();
        ASSERT_TRUE(st.has_value()) << "the program did not end\n" << run.out();
        std::size_t which = 0;
        EXPECT_TRUE(holds_whole_edits(done, &which)) << run.out();
        if (at_prompt) {
            EXPECT_EQ(*st, (ExitStatus{false, sig}));
            EXPECT_EQ(which, e);
        } else if (st->exited) {
            // The script ran to its end before the signal came.
            EXPECT_EQ(*st, (ExitStatus{true, 0}));
            EXPECT_EQ(which, edits_.size());
            EXPECT_TRUE(run.out().ends_with("? q\n")) << run.out();
        } else {
            EXPECT_EQ(st->code, sig);
        }
        killed += !st->exited;
    }
    std::cout << "[ info ] " << killed << " of " << Runs << " runs ended by the signal\n";
}

// On a terminal: the settings and the visible cursor come back after the signal.
struct TerminalKill {
    std::string name;
    int sig;
    std::vector<std::string> keys; // typed at the command prompt, one after another
    std::string waiting_at;        // the row up to the cursor when the signal is sent
};

// The program waits with the cursor visible behind `shown` on its row, and nothing after.
::testing::AssertionResult waits_behind(PtySession& s, const std::string& shown) {
    const int col = static_cast<int>(shown.size()) + 1;
    bool seen = s.wait_until([&](const PtySession& p) {
        CursorState c = p.cursor();
        std::string row = p.row_raw(c.row);
        return c.visible && c.col == col && row.compare(0, shown.size(), shown) == 0 &&
               row.find_first_not_of(' ', shown.size()) == std::string::npos;
    });
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never waited behind \"" << shown << "\"\n" << s.dump();
}

void PrintTo(const TerminalKill& c, std::ostream* os) {
    *os << c.name;
}

class KillOnTerminal : public ::testing::TestWithParam<TerminalKill> {
  protected:
    // SIGQUIT, SIGSYS, SIGTRAP and SIGXCPU dump core by default; no core files from here.
    void SetUp() override {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
};

TEST_P(KillOnTerminal, PutsTerminalBack) {
    const TerminalKill& c = GetParam();
    TempDir dir;
    std::array<mksave::SlotSpec, mksave::Slots> slots = mksave::varied_slots(2);
    slots[0] = mksave::holding({17, 145});
    const Image image = mksave::make_save_image(slots, 4);
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), image));

    auto s = start_in_pty(Veroedit, dir);
    ASSERT_TRUE(waits_behind(*s, "Filename ? "));
    s->send(SaveName + "\r");
    ASSERT_TRUE(waits_behind(*s, "Which saved game ? "));
    s->send("1\r");
    ASSERT_TRUE(waits_behind(*s, "Add item/Change item/Quit ? "));
    for (const auto& k : c.keys) s->send(k);
    ASSERT_TRUE(waits_behind(*s, c.waiting_at));
    termios raw = s->current_termios();
    ASSERT_FALSE(raw.c_lflag & (ICANON | ECHO)) << "the program never took the terminal";

    const std::size_t mark = s->output().size();
    ASSERT_EQ(::kill(s->pid(), c.sig), 0);
    std::optional<ExitStatus> st = s->wait_exit();
    ASSERT_TRUE(st.has_value()) << s->dump();
    EXPECT_EQ(*st, (ExitStatus{false, c.sig}));
    ASSERT_TRUE(s->final_termios().has_value());
    const termios& after = *s->final_termios();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
    EXPECT_EQ(flag_differences(s->initial_termios(), after), "");
    EXPECT_NE(s->output().find("\x1b[?25h", mark), std::string::npos)
        << "no cursor reset after the signal";
    EXPECT_TRUE(s->cursor().visible);
    EXPECT_EQ(mksave::read_save_file(dir.file(SaveName)), image);
}

// Every signal that ends the program by default, each at one of three moments of a session.
std::vector<TerminalKill> terminal_kills() {
    const TerminalKill moments[] = {
        {"AtTheCommandPrompt", 0, {}, "Add item/Change item/Quit ? "},
        {"InThePicker", 0, {"a\r"}, "Next/Done ? "},
        {"WhileTypingACode", 0, {"c\r", "2\r", "d\r", "12"}, "Replace with what item ? 12"},
    };
    std::vector<TerminalKill> all;
    for (const support::NamedSignal& s : support::terminating_signals()) {
        TerminalKill k = moments[all.size() % std::size(moments)];
        k.name = s.name + k.name;
        k.sig = s.sig;
        all.push_back(k);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(, KillOnTerminal, ::testing::ValuesIn(terminal_kills()),
                         [](const auto& p) { return p.param.name; });

} // namespace
} // namespace e2e
