// Another program at the save while veroedit runs on a terminal: a record lock it holds over
// the slot, which is waited for 5 s at most, and a file it puts in the save's place (or a
// delete of the save), after which the program writes nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "scripted_edit.hpp"
#include "support/pipe.hpp"
#include "support/typical_save.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Image = std::vector<std::uint8_t>;

const std::string SaveName = "typ.gsv";
const std::string CommandPrompt = "Add item/Change item/Quit ? ";

// The program waits for an answer to the question: the cursor stands behind it on its row.
::testing::AssertionResult asks(PtySession& s, const std::string& question) {
    const std::string shown = question.substr(0, question.find_last_not_of(' ') + 1);
    return eventually(s, "the question \"" + question + "\"", [&](const PtySession& p) {
        CursorState c = p.cursor();
        return c.visible && c.col == static_cast<int>(question.size()) + 1 && p.row(c.row) == shown;
    });
}

PtySession::Predicate shows_report(const std::string& message) {
    return [message](const PtySession& p) {
        return p.find_row([&](const std::string& r) {
            return r.rfind(message + " in module TARN     at address ", 0) == 0;
        }) > 0;
    };
}

// How another program locks: a POSIX record lock over a range (plain F_SETLK, as most programs
// take them), exclusive or shared, or the whole file with flock(2), as some sync tools and
// editors do.
enum class Held { Record, SharedRecord, Whole, SharedWhole };

// Another program's lock: a child of the test that opens the save and holds a lock until
// released.
class LockHolder {
  public:
    LockHolder(const std::string& path, off_t start, off_t length, Held kind = Held::Record) {
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(ready_.read);
            ::close(release_.write);
            struct flock l {};
            l.l_type = kind == Held::SharedRecord ? F_RDLCK : F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = start;
            l.l_len = length;
            const int fd = ::open(path.c_str(), O_RDWR);
            const bool record = kind == Held::Record || kind == Held::SharedRecord;
            const int whole = kind == Held::SharedWhole ? LOCK_SH : LOCK_EX;
            const bool locked =
                fd >= 0 && (record ? ::fcntl(fd, F_SETLK, &l) : ::flock(fd, whole | LOCK_NB)) == 0;
            const char held = locked ? 'y' : 'n';
            if (::write(ready_.write, &held, 1) != 1) ::_exit(1);
            char c;
            while (::read(release_.read, &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ready_.close_write();
        release_.close_read();
        char c = 'n';
        while (::read(ready_.read, &c, 1) < 0 && errno == EINTR) {
        }
        held_ = c == 'y';
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    // The holder ends, and its lock with it.
    void release() {
        if (pid_ <= 0) return;
        release_.close_write();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    support::Pipe ready_, release_;
    pid_t pid_ = -1;
    bool held_ = false;
};

class AnotherProgram : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), before_)); }

    // At the slot question, with the save's name answered.
    std::unique_ptr<PtySession> start_at_slot_question() const {
        auto s = start_in_pty(Veroedit, dir_);
        EXPECT_TRUE(asks(*s, "Filename ? "));
        s->send(SaveName + "\r");
        EXPECT_TRUE(asks(*s, "Which saved game ? "));
        return s;
    }

    Image file(const std::string& name = SaveName) const {
        return mksave::read_save_file(dir_.file(name));
    }

    // Another program holds a lock of this kind on slot 1 and keeps it: the slot's answer
    // gets no report in the first 4 s and "Permission denied" well within 15, with nothing
    // written.
    void expect_stop_after_five_seconds(Held kind);

    TempDir dir_;
    const Image before_ = support::typical_save();
};

// Slot 1's PrimaryCopy, which every lock on the slot covers.
LockHolder lock_slot_one(const TempDir& dir, Held kind = Held::Record) {
    const int first = mksave::count_position(1), last = mksave::position(1, mksave::SumMostAt + 4);
    return LockHolder(dir.file(SaveName), first - 1, last - first + 1, kind);
}

void AnotherProgram::expect_stop_after_five_seconds(Held kind) {
    LockHolder lock = lock_slot_one(dir_, kind);
    ASSERT_TRUE(lock.held());
    auto s = start_at_slot_question();
    ASSERT_FALSE(HasFailure());
    s->send("1\r");
    EXPECT_FALSE(s->wait_until(shows_report("Permission denied"), 4s)) << s->dump();
    ASSERT_TRUE(s->wait_until(shows_report("Permission denied"), 11s)) << s->dump();
    EXPECT_EQ(image_differences(before_, file()), "none");
    ASSERT_TRUE(press_until_exit(*s, "x"));
    EXPECT_TRUE(ended_cleanly(*s));
}

// Each lock is tried again for 5 s at most. A holder that lets go within that time is waited
// for, and the keys typed meanwhile are there for the questions after; one that holds on
// stops the program with "Permission denied", nothing written.
TEST_F(AnotherProgram, LockIsWaitedForFiveSecondsAtMost) {
    {
        SCOPED_TRACE("a lock held for a second");
        LockHolder lock = lock_slot_one(dir_);
        ASSERT_TRUE(lock.held());
        auto s = start_at_slot_question();
        ASSERT_FALSE(HasFailure());
        // The slot, then a whole add typed ahead while the program waits for the lock.
        s->send("1\ra\rd\r17\r");
        auto listed = [](const PtySession& p) { return p.row(1) == "Current Inventory"; };
        EXPECT_FALSE(s->wait_until(listed, 1s)) << s->dump();
        EXPECT_EQ(image_differences(before_, file()), "none");
        lock.release();

        ASSERT_TRUE(awaits_answer(*s, 8, CommandPrompt.substr(0, CommandPrompt.size() - 1),
                                  static_cast<int>(CommandPrompt.size()) + 1));
        EXPECT_EQ(s->row(6), " 4  monomate");
        Image after = before_;
        apply_edit(after, 1, {true, 0, 17});
        EXPECT_EQ(image_differences(after, file()), "none");
        s->send("q\r");
        EXPECT_TRUE(ended_cleanly(*s));
    }
    {
        SCOPED_TRACE("a lock held on");
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), before_));
        expect_stop_after_five_seconds(Held::Record);
    }
}

// A program that only reads the save holds a shared lock, of either kind: looking at the slot
// takes no more than that, so the inventory comes at once and quitting writes nothing.
TEST_F(AnotherProgram, ASharedLockLetsThePlayerLook) {
    for (Held kind : {Held::SharedRecord, Held::SharedWhole}) {
        SCOPED_TRACE(kind == Held::SharedRecord ? "a shared record lock" : "a shared flock");
        LockHolder lock = lock_slot_one(dir_, kind);
        ASSERT_TRUE(lock.held());
        auto s = start_at_slot_question();
        ASSERT_FALSE(HasFailure());
        s->send("1\r");
        ASSERT_TRUE(asks(*s, CommandPrompt));
        EXPECT_EQ(s->row(1), "Current Inventory");
        s->send("q\r");
        EXPECT_TRUE(ended_cleanly(*s));
        EXPECT_EQ(image_differences(before_, file()), "none");
    }
}

// A whole-file lock (flock) that another program holds is seen as a record lock is: waited for
// 5 s at most, then "Permission denied", nothing written.
TEST_F(AnotherProgram, AWholeFileLockIsWaitedForToo) {
    expect_stop_after_five_seconds(Held::Whole);
}

enum class Replacement { RenamedOver, Deleted };

void PrintTo(Replacement r, std::ostream* os) {
    *os << (r == Replacement::RenamedOver ? "renamed over" : "deleted");
}

class SaveReplaced : public AnotherProgram, public ::testing::WithParamInterface<Replacement> {};

// Under the name another file, or none: the edit would land in a file no one finds, or in
// another than the one read. It stops before writing anything.
TEST_P(SaveReplaced, EditStopsWithNothingWritten) {
    const Image other = mksave::make_save_image(mksave::varied_slots(3), 3);
    ASSERT_TRUE(mksave::write_save_file(dir_.file("other.gsv"), other));
    auto s = start_at_slot_question();
    ASSERT_FALSE(HasFailure());
    s->send("1\r");
    ASSERT_TRUE(asks(*s, CommandPrompt));

    // The file the program has open, kept under a second name.
    ASSERT_EQ(::link(dir_.file(SaveName).c_str(), dir_.file("opened").c_str()), 0);
    if (GetParam() == Replacement::RenamedOver)
        ASSERT_EQ(::rename(dir_.file("other.gsv").c_str(), dir_.file(SaveName).c_str()), 0);
    else
        ASSERT_EQ(::unlink(dir_.file(SaveName).c_str()), 0);

    s->send("a\r");
    ASSERT_TRUE(asks(*s, "Next/Done ? "));
    s->send("d\r");
    ASSERT_TRUE(asks(*s, "Add what item? "));
    s->send("17\r");
    EXPECT_TRUE(eventually(*s, "the report", shows_report("Permission denied")));
    EXPECT_EQ(image_differences(before_, file("opened")), "none");
    if (GetParam() == Replacement::RenamedOver)
        EXPECT_EQ(image_differences(other, file()), "none");
    else
        EXPECT_FALSE(dir_.exists(SaveName));
    ASSERT_TRUE(press_until_exit(*s, "x"));
    EXPECT_TRUE(ended_cleanly(*s));
}

INSTANTIATE_TEST_SUITE_P(, SaveReplaced,
                         ::testing::Values(Replacement::RenamedOver, Replacement::Deleted),
                         [](const auto& p) {
                             return p.param == Replacement::RenamedOver ? "RenamedOver" : "Deleted";
                         });

} // namespace
} // namespace e2e
