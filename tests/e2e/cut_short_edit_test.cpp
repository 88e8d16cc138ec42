// An add cut short by SIGKILL at one of its ten writes (strace kills the program as it enters
// the N-th pwrite64, so the kill point is exact), or left as a power cut leaves it (a copy's
// count-and-entry sector on the disk without its sum sector), then the program run again on
// the save. At the slot question the copies become one whole state again: the state before the
// add while the PrimaryCopy is not whole, the state after it once it is. An edit made then
// builds on that state in both copies, and does not carry the torn copy into the other.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <tuple>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "scripted_edit.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;
using mksave::Copy;

const std::string SaveName = "cut.gsv";
const ScriptedEdit Add{true, 0, 100};

// Slot 1 with three items, and a sum whose least byte the add of 100 carries over, so that each
// of the writes the kills aim at changes its byte (the middle one among them).
Image start_image() {
    for (std::uint32_t seed = 1;; ++seed) {
        auto slots = mksave::varied_slots(seed);
        slots[0] = mksave::holding({10, 20, 30});
        Image image = mksave::make_save_image(slots, seed);
        if ((mksave::stored_sum(image, 1, Copy::Primary) & 0xFF) + Add.code + 1 >= 0x100)
            return image;
    }
}

// The add's writes in the order the program makes them, the PrimaryCopy first: in each copy
// the count and the new entry, then the sum's most, middle and least byte.
std::vector<int> add_write_positions(int new_entry) {
    std::vector<int> out;
    for (Copy c : {Copy::Primary, Copy::Mirror})
        for (int at : {mksave::count_position(1, c), mksave::entry_position(1, new_entry, c),
                       mksave::position(1, mksave::SumMostAt, c),
                       mksave::position(1, mksave::SumMostAt + 2, c),
                       mksave::position(1, mksave::SumMostAt + 4, c)})
            out.push_back(at);
    return out;
}

struct KillPoint {
    const char* name;
    int write;  // 1-10: the write the program is killed at
    bool after; // the state the slot is repaired to is the one after the add
};

// The PrimaryCopy's 2nd and 5th (last) write, the MirrorCopy's 1st and 4th.
const KillPoint KillPoints[] = {{"PrimarySecond", 2, false},
                                {"PrimaryLast", 5, false},
                                {"MirrorFirst", 6, true},
                                {"MirrorFourth", 9, true}};

enum class NextRun { Quits, AddsAgain };

void PrintTo(const KillPoint& p, std::ostream* os) {
    *os << p.name;
}
void PrintTo(NextRun n, std::ostream* os) {
    *os << (n == NextRun::Quits ? "quits" : "adds again");
}

class CutShortAdd : public ::testing::TestWithParam<std::tuple<KillPoint, NextRun>> {
  protected:
    void SetUp() override {
        strace_ = strace_path();
        if (strace_.empty()) GTEST_SKIP() << missing_tool("strace", "strace");
        before_ = start_image();
        after_ = before_;
        apply_edit(after_, 1, Add);
        writes_ = add_write_positions(mksave::inventory_of(after_, 1).count);
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), before_));
    }

    // The file as the first n writes of the add leave it.
    Image torn(int n) const {
        Image image = before_;
        for (int i = 0; i < n; ++i) image[writes_[i] - 1] = after_[writes_[i] - 1];
        return image;
    }

    Image file() const { return mksave::read_save_file(dir_.file(SaveName)); }

    std::string strace_;
    TempDir dir_;
    Image before_, after_;
    std::vector<int> writes_;
};

TEST_P(CutShortAdd, TheNextRunMakesTheSlotWholeAgain) {
    const auto& [point, next] = GetParam();
    const std::string session = SaveName + "\n1\n" + Add.lines() + "q\n";
    RunOptions killed;
    killed.child.argv = {
        strace_, "-qq",
        "-o",    "/dev/null",
        "-e",    "trace=pwrite64",
        "-e",    "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(point.write),
        Veroedit};
    killed.child.cwd = dir_.path();
    killed.input = session;
    RunResult first = run_redirected(killed);
    // strace ends as its tracee did.
    ASSERT_EQ(first.status, (ExitStatus{false, SIGKILL})) << first;
    // Killed on entering that write: the writes before it are in the file, that one is not.
    ASSERT_NE(torn(point.write - 1), torn(point.write)) << "the write changes no byte";
    ASSERT_EQ(image_differences(torn(point.write - 1), file()), "none");
    ASSERT_FALSE(mksave::slot_consistent(file(), 1));

    const bool again = next == NextRun::AddsAgain;
    RunResult second =
        run_veroedit_redirected(dir_, SaveName + "\n1\n" + (again ? Add.lines() : "") + "q\n");
    ASSERT_EQ(second.status, (ExitStatus{true, 0})) << second;
    EXPECT_EQ(second.out.find(" in module "), std::string::npos) << second;

    const Image& whole = point.after ? after_ : before_;
    Image want = whole;
    if (again) apply_edit(want, 1, Add);
    const Image now = file();
    EXPECT_TRUE(mksave::slot_consistent(now, 1));
    EXPECT_EQ(mksave::inventory_of(now, 1).count,
              mksave::inventory_of(whole, 1).count + (again ? 1 : 0));
    // Nothing else changed: the other slots, and the filler of this one.
    EXPECT_EQ(image_differences(want, now), "none");
}

INSTANTIATE_TEST_SUITE_P(, CutShortAdd,
                         ::testing::Combine(::testing::ValuesIn(KillPoints),
                                            ::testing::Values(NextRun::Quits, NextRun::AddsAgain)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == NextRun::Quits ? "ThenQuit"
                                                                            : "ThenAddAgain");
                         });

// A power cut keeps some sectors of what was written since the last sync and not others. In
// each copy the count and the entry share a sector, the sum bytes lie in another: a copy whose
// count-and-entry sector reached the disk without its sum sector, beside the other copy whole,
// is told by the next open as the kill at that point is.
TEST_F(CutShortAdd, APowerCutsSectorsAreToldApart) {
    auto sectors = [&](Copy torn_copy) {
        Image image = torn_copy == Copy::Primary ? before_ : after_;
        for (int at : {mksave::count_position(1, torn_copy),
                       mksave::entry_position(1, mksave::inventory_of(after_, 1).count, torn_copy)})
            image[at - 1] = after_[at - 1];
        for (int b = 0; b < 3; ++b) {
            const int at = mksave::position(1, mksave::SumMostAt + 2 * b, torn_copy);
            image[at - 1] = before_[at - 1];
        }
        return image;
    };
    for (Copy torn_copy : {Copy::Primary, Copy::Mirror}) {
        SCOPED_TRACE(torn_copy == Copy::Primary ? "the PrimaryCopy torn" : "the MirrorCopy torn");
        const Image cut = sectors(torn_copy);
        ASSERT_FALSE(mksave::copy_consistent(cut, 1, torn_copy));
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), cut));
        RunResult r = run_veroedit_redirected(dir_, SaveName + "\n1\nq\n");
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
        EXPECT_EQ(image_differences(torn_copy == Copy::Primary ? before_ : after_, file()), "none");
    }
}

} // namespace
} // namespace e2e
