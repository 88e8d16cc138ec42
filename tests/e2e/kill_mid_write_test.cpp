// Signals in the middle of an edit's writes, which are slowed down (strace delays each pwrite)
// so that the signal lands among them. SIGKILL, which nothing can hold back, may tear the copy
// being written; the other copy of the slot must be whole, as a power loss would find it. A
// signal that can be held waits for the edit's last byte: the file holds whole edits only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;
using mksave::Copy;

const std::string SaveName = "kill.gsv";
constexpr auto WriteDelay = std::chrono::microseconds(1500);

// The traced program among strace's children (strace also starts short-lived children of its
// own to probe the system), once it runs the program.
pid_t tracee_of(pid_t tracer) {
    const std::string children =
        "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const auto program = std::filesystem::canonical(Veroedit);
    for (int i = 0; i < 5000; ++i) {
        std::ifstream in(children);
        for (pid_t child = 0; in >> child;) {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
            if (!ec && exe == program) return child;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// Slot-relative bytes 1-2048 of one copy of slot 1.
Image copy_bytes(const Image& img, Copy copy) {
    Image out;
    for (int rel = 1; rel <= mksave::SlotSize; ++rel)
        out.push_back(mksave::byte_at(img, mksave::position(1, rel, copy)));
    return out;
}

struct MidWriteSignal {
    const char* name;
    int sig;
};

class KillMidWrite : public ::testing::TestWithParam<MidWriteSignal> {
  protected:
    void SetUp() override {
        strace_ = strace_path();
        if (strace_.empty()) GTEST_SKIP() << missing_tool("strace", "strace");
        auto slots = mksave::varied_slots(4);
        slots[0] = mksave::holding({10, 20, 30});
        states_.push_back(mksave::make_save_image(slots, 5));
        script_ = SaveName + "\n1\n";
        // Adds and changes, each state worked out from the format alone.
        for (int i = 0; i < 8; ++i) {
            Image next = states_.back();
            int k = 1 + i % 3;
            if (i % 2 == 0) {
                k = mksave::byte_at(next, mksave::count_position(1)) + 1;
                script_ += "a\nd\n";
                for (Copy c : {Copy::Primary, Copy::Mirror})
                    next[mksave::count_position(1, c) - 1] = static_cast<std::uint8_t>(k);
            } else {
                script_ += "c\n" + std::to_string(k) + "\nd\n";
            }
            const int code = 40 + 17 * i;
            script_ += std::to_string(code) + "\n";
            for (Copy c : {Copy::Primary, Copy::Mirror}) {
                next[mksave::entry_position(1, k, c) - 1] = static_cast<std::uint8_t>(code);
                mksave::set_stored_sum(next, 1, c, mksave::computed_sum(next, 1, c));
            }
            states_.push_back(next);
        }
        script_ += "q\n";
    }

    std::unique_ptr<PtySession> start(const TempDir& dir) const {
        PtyOptions o;
        o.child.argv = {
            strace_, "-qq",
            "-o",    "/dev/null",
            "-e",    "trace=pwrite64",
            "-e",    "inject=pwrite64:delay_enter=" + std::to_string(WriteDelay.count()),
            Veroedit};
        o.child.cwd = dir.path();
        o.stdin_from = StdinFrom::Pipe;
        o.stdin_bytes = script_;
        return std::make_unique<PtySession>(o);
    }

    // A copy of the slot that is whole and is that copy in one of the states.
    ::testing::AssertionResult one_copy_whole(const Image& file) const {
        for (Copy c : {Copy::Primary, Copy::Mirror}) {
            if (!mksave::copy_consistent(file, 1, c)) continue;
            for (const Image& s : states_)
                if (copy_bytes(file, c) == copy_bytes(s, c)) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "neither copy of slot 1 is whole";
    }

    std::string strace_;
    std::string script_;
    std::vector<Image> states_;
};

TEST_P(KillMidWrite, LeavesOneCopyOfTheSlotWhole) {
    const int sig = GetParam().sig;
    // Undisturbed, the slowed session makes all its edits; its length spreads the kills.
    std::chrono::microseconds session{};
    {
        TempDir dir;
        ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), states_.front()));
        const auto t0 = std::chrono::steady_clock::now();
        auto s = start(dir);
        auto st = s->wait_exit();
        session = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - t0);
        ASSERT_EQ(st, (ExitStatus{true, 0})) << s->dump();
        ASSERT_EQ(mksave::read_save_file(dir.file(SaveName)), states_.back()) << s->dump();
    }

    std::mt19937 rng(31);
    constexpr int Runs = 16;
    int torn = 0;
    for (int i = 0; i < Runs; ++i) {
        const auto delay = session * static_cast<int>(rng() % 90) / 100;
        SCOPED_TRACE("run " + std::to_string(i) + ", signal after " +
                     std::to_string(delay.count()) + " us");
        TempDir dir;
        ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), states_.front()));
        auto s = start(dir);
        const pid_t program = tracee_of(s->pid());
        ASSERT_GT(program, 0);
        // Reading its screen meanwhile, so that the program never waits on the terminal.
        s->wait_until([](const PtySession&) { return false; },
                      std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        ::kill(program, sig); // near the end it may have ended by itself: the checks hold

        ASSERT_TRUE(s->wait_exit().has_value()) << s->dump();

        const Image file = mksave::read_save_file(dir.file(SaveName));
        EXPECT_TRUE(one_copy_whole(file));
        if (sig != SIGKILL) {
            EXPECT_NE(std::find(states_.begin(), states_.end(), file), states_.end())
                << "the file holds part of an edit";
        }
        torn += !mksave::slot_consistent(file, 1);
        for (int slot = 2; slot <= mksave::Slots; ++slot)
            EXPECT_TRUE(mksave::slot_consistent(file, slot)) << slot;
    }
    // Not a condition: how often SIGKILL met the writes.
    if (sig == SIGKILL)
        std::cout << "[ info ] " << torn << " of " << Runs << " kills left one copy torn\n";
}

INSTANTIATE_TEST_SUITE_P(, KillMidWrite,
                         ::testing::Values(MidWriteSignal{"Kill", SIGKILL},
                                           MidWriteSignal{"User1", SIGUSR1},
                                           MidWriteSignal{"Alarm", SIGALRM}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace e2e
