#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "save/edits.hpp"
#include "save_edit_fixture.hpp"

namespace {

using mksave::Copy;
using mksave::SlotSpec;
using plat::FileError;
using plat::FileHandle;
using plat::FileStatus;
using save::EditResult;
using savetest::Op;
using savetest::Write;
namespace msg = con::msg;

std::array<SlotSpec, 4> slots_with(int slot, SlotSpec wanted) {
    std::array<SlotSpec, 4> s = mksave::varied_slots(11);
    s[slot - 1] = std::move(wanted);
    return s;
}

class Edits : public savetest::SaveEditTest {
  protected:
    // No byte written and nothing to make durable.
    void expect_untouched(const std::vector<std::uint8_t>& before) {
        EXPECT_TRUE(writes().empty());
        EXPECT_TRUE(w.files.of(Op::Sync).empty());
        EXPECT_EQ(on_disk(), before);
    }
};

// The calls of an edit in a word each: the locks, the reads, the reservation, each copy's
// writes and its sync, the unlock.
std::string trace(const std::vector<plat::fake::FaultyFiles::Call>& calls) {
    std::string t;
    for (const auto& c : calls) {
        if (!t.empty()) t += ' ';
        switch (c.op) {
        case Op::Lock:
            t += c.lock == plat::LockKind::Unlock   ? "unlock"
                 : c.lock == plat::LockKind::Shared ? "lock-shared"
                                                    : "lock";
            t += "@" + std::to_string(c.offset + 1) + "+" + std::to_string(c.length);
            break;
        case Op::Read: t += "r" + std::to_string(c.offset + 1); break;
        case Op::Write: t += "w" + std::to_string(c.offset + 1); break;
        case Op::Sync: t += "sync"; break;
        case Op::NameIdentity: t += "same-file?"; break;
        case Op::Reserve:
            t += "reserve@" + std::to_string(c.offset + 1) + "+" + std::to_string(c.length);
            break;
        default: t += "other";
        }
    }
    return t;
}

// The player's usual add: count 3 and sum (0, 0, 250) in slot 1, code 17.
TEST_F(Edits, TheTypicalAddWritesExactlyTheseBytesInThisOrder) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({17, 18, 20})), 5);
    set_sum(1, Copy::Primary, 0, 0, 250);
    set_sum(1, Copy::Mirror, 0, 0, 250);
    open_image(1);
    const auto before = image;
    EXPECT_EQ(save::store_add(17), EditResult::Done);
    const std::vector<Write> expected = {
        {79, 4},   {87, 17},   {1851, 0},  {1853, 1},  {1855, 12},
        {8271, 4}, {8279, 17}, {10043, 0}, {10045, 1}, {10047, 12},
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(on_disk(), with(before, expected));
    // Under the lock of both copies of the slot, once the name is found to lead to the file
    // still: the sum, the count and the byte the new entry replaces, then the same of the
    // MirrorCopy, all before the first write; in each copy the count and the entry made
    // durable before the sum (most significant byte first), and each copy before the other is
    // touched.
    EXPECT_EQ(trace(w.files.calls),
              "lock@79+1777 lock@8271+1777 same-file? r1855 r1853 r1851 r79 r87 "
              "r10047 r10045 r10043 r8271 r8279 reserve@79+9969 "
              "w79 w87 sync w1851 w1853 w1855 sync w8271 w8279 sync w10043 w10045 w10047 sync "
              "unlock@79+9969");
}

TEST_F(Edits, TheChangeOfEntryTwoInSlotTwo) {
    image = mksave::make_save_image(slots_with(2, mksave::holding({5, 17, 9})), 5);
    open_image(2);
    const auto before = image;
    const std::uint32_t sum = mksave::stored_sum(image, 2, Copy::Primary);
    EXPECT_EQ(save::store_change(2, 20), EditResult::Done);
    auto reads = w.files.of(Op::Read);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].offset + 1, 2048 + 83);
    auto ws = writes();
    ASSERT_EQ(ws.size(), 8u);
    EXPECT_EQ(ws[0], (Write{2131, 20}));
    EXPECT_EQ(ws[4], (Write{10323, 20}));
    auto after = on_disk();
    EXPECT_EQ(after, with(before, ws));
    EXPECT_EQ(mksave::stored_sum(after, 2, Copy::Primary), sum + 3);
    EXPECT_EQ(mksave::inventory_of(after, 2).count, 3); // a change leaves the count
    EXPECT_TRUE(mksave::slot_consistent(after, 2));
    EXPECT_EQ(trace(w.files.calls),
              "lock@2127+1777 lock@10319+1777 same-file? r2131 r3903 r3901 r3899 "
              "r10323 r12095 r12093 r12091 reserve@2127+9969 "
              "w2131 sync w3899 w3901 w3903 sync w10323 sync w12091 w12093 w12095 sync "
              "unlock@2127+9969");
}

// Every edit keeps both copies in step with their sums and touches only the inventory and
// the sum of its own slot: the bytes between the entries stay as they were.
TEST_F(Edits, EditsKeepTheSlotConsistentAndTouchNothingElse) {
    for (int slot = 1; slot <= 4; ++slot) {
        SCOPED_TRACE(slot);
        // A known start for this slot: two entries.
        auto slots = mksave::varied_slots(3);
        slots[slot - 1] = mksave::holding({40, 200});
        image = mksave::make_save_image(slots, 21 + slot);
        open_image(slot);
        std::set<int> editable;
        for (Copy copy : {Copy::Primary, Copy::Mirror}) {
            for (int rel = 79; rel <= 111; rel += 2)
                editable.insert(mksave::position(slot, rel, copy));
            for (int rel : {1851, 1853, 1855}) editable.insert(mksave::position(slot, rel, copy));
        }
        auto previous = on_disk();
        auto step = [&](EditResult r) {
            EXPECT_EQ(r, EditResult::Done);
            auto now = on_disk();
            ASSERT_EQ(now.size(), previous.size());
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i] != previous[i]) {
                    EXPECT_TRUE(editable.count(static_cast<int>(i + 1))) << "position " << i + 1;
                }
            }
            for (int s = 1; s <= 4; ++s) EXPECT_TRUE(mksave::slot_consistent(now, s)) << s;
            previous = now;
        };
        step(save::store_add(0));
        step(save::store_add(145));
        step(save::store_add(255));
        step(save::store_change(1, 40)); // the same code: delta 0
        step(save::store_change(2, 0));
        step(save::store_change(16, 7)); // above the count: stored, not shown
        step(save::store_change(16, 0));
        auto inv = mksave::inventory_of(previous, slot);
        EXPECT_EQ(inv.count, 5);
        EXPECT_EQ(inv.codes, (std::vector<std::uint8_t>{40, 0, 0, 145, 255}));
        save::close_save_file();
    }
}

// Mended: the new entry's byte may be a stale code above the count; the sum follows it.
TEST_F(Edits, AnAddOverAStaleEntryKeepsTheSumRight) {
    image = mksave::make_save_image(
        slots_with(3, mksave::holding({17, 18}, std::nullopt, {99, 42})), 9);
    ASSERT_TRUE(mksave::slot_consistent(image, 3));
    open_image(3);
    const std::uint32_t sum = mksave::stored_sum(image, 3, Copy::Primary);
    EXPECT_EQ(save::store_add(5), EditResult::Done);
    auto after = on_disk();
    EXPECT_TRUE(mksave::slot_consistent(after, 3));
    EXPECT_EQ(mksave::stored_sum(after, 3, Copy::Primary), sum + 5 + 1 - 99);
    EXPECT_EQ(mksave::inventory_of(after, 3).codes, (std::vector<std::uint8_t>{17, 18, 5}));
    EXPECT_EQ(mksave::byte_at(after, mksave::entry_position(3, 4)), 42);
}

// Mended: answers the layout cannot hold are refused before anything is read or written.
TEST_F(Edits, UnstorableAnswersWriteNothing) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2, 3})), 4);
    open_image(1);
    const auto before = image;
    for (std::int16_t code : {-1, 256, 32767, -32768}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(save::store_add(code), EditResult::BadCode);
        EXPECT_EQ(save::store_change(1, code), EditResult::BadCode);
    }
    expect_untouched(before);
    for (std::int16_t k : {0, 17, -1, 32767}) EXPECT_FALSE(save::entry_storable(k)) << k;
    EXPECT_TRUE(save::entry_storable(1));
    EXPECT_TRUE(save::entry_storable(16));
}

// Mended: a count of 16, or a corrupt one above it, refuses the add.
TEST_F(Edits, AFullOrCorruptPackRefusesTheAdd) {
    std::vector<std::uint8_t> sixteen(16, 17);
    for (SlotSpec wanted :
         {mksave::holding(sixteen), mksave::holding({1, 2}, 17), mksave::holding({}, 255)}) {
        int count = wanted.count.value_or(16);
        SCOPED_TRACE(count);
        image = mksave::make_save_image(slots_with(2, wanted), 4);
        open_image(2);
        EXPECT_EQ(save::store_add(17), EditResult::PackFull);
        expect_untouched(image);
        save::close_save_file();
    }
    EXPECT_FALSE(save::pack_full(15));
    EXPECT_TRUE(save::pack_full(16));
    EXPECT_TRUE(save::pack_full(17));
}

// A sum that would leave 24 bits ends the program before any byte of the edit is written.
TEST_F(Edits, ASumOutOfRangeStopsBeforeAnyWrite) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2, 3})), 4);
    set_sum(1, Copy::Primary, 255, 255, 255);
    open_image(1);
    EXPECT_EQ(stop([] { save::store_add(0); }), msg::IllegalFunctionCall);
    expect_untouched(image);

    set_sum(1, Copy::Primary, 0, 0, 1);
    open_image(1);
    EXPECT_EQ(stop([] { save::store_change(3, 0); }), msg::IllegalFunctionCall);
    expect_untouched(image);
}

// Records, at each write and sync, whether it happens inside the platform's critical section.
class GroupRecordingFiles : public plat::fake::FaultyFiles {
  public:
    GroupRecordingFiles() : FaultyFiles(*plat::real_platform().files) {}
    const plat::fake::FakeCriticalSection* critical = nullptr;
    std::vector<bool> inside;
    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override {
        inside.push_back(critical->depth > 0);
        return FaultyFiles::write_byte(h, offset, byte);
    }
    FileStatus sync(FileHandle h) override {
        inside.push_back(critical->depth > 0);
        return FaultyFiles::sync(h);
    }
};

TEST_F(Edits, TheWritesOfAnEditCannotBeCutByASignal) {
    GroupRecordingFiles files;
    files.critical = &w.critical;
    plat::fake::Swap swap(&plat::Platform::files, files);
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 4);
    ASSERT_TRUE(mksave::write_save_file(path, image));
    save::open_save_file(path);
    EXPECT_EQ(save::store_add(17), EditResult::Done);
    EXPECT_EQ(save::store_change(1, 9), EditResult::Done);
    // Every write and the four syncs of each edit, in one group per edit, ended with the edit.
    EXPECT_EQ(files.inside, std::vector<bool>(10 + 4 + 8 + 4, true));
    EXPECT_EQ(w.critical.events, (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
    EXPECT_EQ(w.critical.depth, 0);
    save::close_save_file();
}

// A failure in the middle of the writes ends the group before the report's key wait.
TEST_F(Edits, AFailedWriteEndsTheGroupBeforeTheReport) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 4);
    open_image(1);
    w.files.faults.push_back({Op::Write, 2, FileError::DeviceError});
    EXPECT_EQ(stop([] { save::store_change(1, 9); }), msg::DeviceIOError);
    EXPECT_EQ(w.critical.depth, 0);
    ASSERT_GE(w.critical.events.size(), 2u);
    EXPECT_EQ(w.critical.events[0], "enter");
    EXPECT_EQ(w.critical.events[1], "leave");
}

// A character device takes and gives bytes in sequence: the edit reads and writes only its own
// bytes there, with nothing locked, reserved or put back.
TEST_F(Edits, OnADeviceAnEditReadsAndWritesOnlyItsOwnBytes) {
    save::open_save_file("/dev/null");
    w.files.calls.clear();
    EXPECT_EQ(save::store_add(5), EditResult::Done);
    auto reads = w.files.of(Op::Read);
    auto written = w.files.of(Op::Write);
    EXPECT_EQ(reads.size(), 5u); // the sum, the count, the entry
    EXPECT_EQ(written.size(), 10u);
    for (const auto& c : reads) EXPECT_EQ(c.offset, plat::NextByte);
    for (const auto& c : written) EXPECT_EQ(c.offset, plat::NextByte);
    EXPECT_TRUE(w.files.of(Op::Lock).empty());
    EXPECT_TRUE(w.files.of(Op::Reserve).empty());
    save::close_save_file();
}

// At every moment of an edit one copy of the slot is whole and durable: a write to one copy
// happens only once the other copy is whole and nothing written to it waits for a sync.
class CopyWatchingFiles : public plat::fake::FaultyFiles {
  public:
    CopyWatchingFiles() : FaultyFiles(*plat::real_platform().files) {}
    std::string path;
    int slot = 1;
    std::vector<std::string> broken; // what went wrong, at which write

    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override {
        const int copy = offset + 1 >= mksave::position(slot, 1, Copy::Mirror);
        const auto img = mksave::read_save_file(path);
        const Copy other = copy ? Copy::Primary : Copy::Mirror;
        const std::string at = "write at " + std::to_string(offset + 1) + ": ";
        if (unsynced_[1 - copy]) broken.push_back(at + "the other copy is not yet durable");
        if (!mksave::copy_consistent(img, slot, other)) broken.push_back(at + "the other is torn");
        FileStatus s = FaultyFiles::write_byte(h, offset, byte);
        if (s.ok()) unsynced_[copy] = true;
        return s;
    }
    FileStatus sync(FileHandle h) override {
        unsynced_[0] = unsynced_[1] = false;
        return FaultyFiles::sync(h);
    }

  private:
    bool unsynced_[2] = {false, false};
};

TEST_F(Edits, OneCopyIsWholeAndDurableAtEveryWrite) {
    for (int slot : {1, 4}) {
        SCOPED_TRACE(slot);
        CopyWatchingFiles files;
        files.path = path;
        files.slot = slot;
        plat::fake::Swap swap(&plat::Platform::files, files);
        image = mksave::make_save_image(slots_with(slot, mksave::holding({9, 250})), 6);
        ASSERT_TRUE(mksave::write_save_file(path, image));
        save::open_save_file(path);
        save::choose_slot(static_cast<std::int16_t>(slot));
        EXPECT_EQ(save::store_add(145), EditResult::Done);
        EXPECT_EQ(save::store_change(1, 0), EditResult::Done);
        EXPECT_EQ(save::store_change(3, 3), EditResult::Done);
        EXPECT_EQ(files.broken, std::vector<std::string>{});
        EXPECT_TRUE(mksave::slot_consistent(on_disk(), slot));
        save::close_save_file();
    }
}

// So is a rollback: it puts back one copy, made durable, before it touches the other.
TEST_F(Edits, OneCopyIsWholeAndDurableAtEveryWriteOfARollback) {
    image = mksave::make_save_image(slots_with(2, mksave::holding({9, 250})), 6);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE("failure at write " + std::to_string(k));
        CopyWatchingFiles files;
        files.path = path;
        files.slot = 2;
        files.faults.push_back({Op::Write, k, FileError::DeviceError});
        plat::fake::Swap swap(&plat::Platform::files, files);
        ASSERT_TRUE(mksave::write_save_file(path, image));
        save::open_save_file(path);
        save::choose_slot(2);
        EXPECT_EQ(stop([] { save::store_add(145); }), msg::DeviceIOError);
        EXPECT_EQ(files.broken, std::vector<std::string>{});
        EXPECT_EQ(on_disk(), image);
    }
}

// A file that grew for the edit is cut back to its length when the edit is undone: an empty
// save under a file-size limit that the MirrorCopy's first byte meets.
TEST_F(Edits, ARollbackPutsBackTheFileLength) {
    for (std::size_t length : {std::size_t{0}, std::size_t{3000}}) {
        SCOPED_TRACE(length);
        image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 6);
        image.resize(length);
        open_image(1);
        w.files.faults.push_back({Op::Write, 6, FileError::TooLarge});
        EXPECT_EQ(stop([] { save::store_add(7); }), msg::DiskFull);
        EXPECT_EQ(on_disk(), image);
        EXPECT_EQ(w.terminal.out.find("could not be undone"), std::string::npos);
    }
    // The length is asked for only where the edit makes the file grow.
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 6);
    open_image(1);
    EXPECT_EQ(save::store_add(7), EditResult::Done);
    EXPECT_TRUE(w.files.of(Op::Size).empty());
    EXPECT_TRUE(w.files.of(Op::SetSize).empty());
}

// A lock that another program keeps is tried again for five seconds at most, then the program
// stops with "Permission denied" and writes nothing; one let go meanwhile lets the edit on.
TEST_F(Edits, ALockKeptByAnotherHolderIsWaitedForFiveSecondsAtMost) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 6);
    open_image(1);
    // Each fault answers the first call that has not met one yet: the first 1000 calls conflict.
    for (int n = 1; n <= 1000; ++n) w.files.faults.push_back({Op::Lock, 1, FileError::Conflict});
    EXPECT_EQ(stop([] { save::store_add(7); }), msg::PermissionDenied);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(on_disk(), image);
    EXPECT_GE(w.clock.slept_ms, save::SaveLock::LockWaitMs);
    EXPECT_LT(w.clock.slept_ms, save::SaveLock::LockWaitMs + 100);

    // The screen is brought up to date once, before the first pause: it shows the answer just
    // typed while the program waits.
    static int notices = 0;
    save::set_lock_wait_notice([] { ++notices; });
    open_image(1);
    w.clock.slept_ms = 0;
    for (int n = 1; n <= 4; ++n) w.files.faults.push_back({Op::Lock, 1, FileError::Conflict});
    EXPECT_EQ(save::store_add(7), EditResult::Done);
    EXPECT_TRUE(mksave::slot_consistent(on_disk(), 1));
    EXPECT_GT(w.clock.slept_ms, 0);
    EXPECT_LT(w.clock.slept_ms, 100);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(save::store_change(1, 3), EditResult::Done); // no conflict: no notice
    EXPECT_EQ(notices, 1);
    save::set_lock_wait_notice(nullptr);
    save::close_save_file();
}

// Another program replaced the save under its name, or deleted it: the edit would go where no
// one finds it, so nothing is written.
TEST_F(Edits, NoEditGoesIntoAFileThatLostItsName) {
#ifdef _WIN32
    // Wine, where this runs, keeps a file deleted while open reachable by its name (with no
    // delete pending to see) until it is closed, and a name whose file is open cannot be taken.
    GTEST_SKIP() << "Wine cannot delete or replace an open file as Windows does";
#endif
    namespace fs = std::filesystem;
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 6);
    const auto other = mksave::make_save_image(slots_with(1, mksave::holding({3})), 7);
    const std::string elsewhere = dir.file("kept.gsv");
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        open_image(1);
        // The open file stays reachable by a second name.
        fs::remove(elsewhere);
        fs::create_hard_link(path, elsewhere);
        if (replaced) {
            // Put in its place as a game may write its save: a new file renamed over it.
            const std::string next = dir.file("next.gsv");
            ASSERT_TRUE(mksave::write_save_file(next, other));
            fs::rename(next, path);
        } else {
            fs::remove(path);
        }
        EXPECT_EQ(stop([] { save::store_change(1, 9); }), msg::PermissionDenied);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(mksave::read_save_file(elsewhere), image);
        if (replaced) {
            EXPECT_EQ(on_disk(), other);
        }
    }
}

// A failure anywhere in an edit's writes: its message, and the file as before the edit.
class EditWriteFailure : public Edits, public ::testing::WithParamInterface<bool> {
  protected:
    bool is_add() const { return GetParam(); }
    void prepare() {
        image = mksave::make_save_image(slots_with(4, mksave::holding({17, 30, 31})), 8);
        open_image(4);
    }
    void edit() const {
        EXPECT_EQ(is_add() ? save::store_add(145) : save::store_change(2, 200), EditResult::Done);
    }
    // The report's lines after the message line (the note, when there is one).
    std::string after_report() const {
        const std::string& out = w.terminal.out;
        std::size_t at = out.rfind(" in module ");
        if (at == std::string::npos) return "no report";
        std::size_t end = out.find('\n', at);
        return end == std::string::npos ? "" : out.substr(end + 1);
    }
};

TEST_P(EditWriteFailure, AnyFailingWriteLeavesTheFileAsBefore) {
    prepare();
    const auto before = image;
    edit();
    const std::vector<Write> all = writes();
    ASSERT_EQ(all.size(), is_add() ? 10u : 8u);
    save::close_save_file();

    struct Case {
        const char* name;
        Op op;
        FileError error;
        con::RunError message;
    };
    const Case kinds[] = {{"I/O error", Op::Write, FileError::DeviceError, msg::DeviceIOError},
                          {"full medium", Op::Write, FileError::NothingStored, msg::DiskFull},
                          {"lock conflict", Op::Write, FileError::Conflict, msg::PermissionDenied}};
    for (const Case& c : kinds) {
        for (std::size_t k = 1; k <= all.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + " at write " + std::to_string(k));
            prepare();
            w.files.faults.push_back({c.op, static_cast<int>(k), c.error});
            EXPECT_EQ(stop([&] { edit(); }), c.message);
            EXPECT_EQ(on_disk(), before);
            // The bytes tried, then the old ones put back over those that were stored, last
            // first: the MirrorCopy's, made durable, then the PrimaryCopy's, made durable. The
            // write that failed stored nothing and is not repeated.
            const std::size_t half = all.size() / 2;
            const std::size_t stored_primary = std::min(k - 1, half);
            const std::size_t stored_mirror = k - 1 - stored_primary;
            std::vector<Write> expected(all.begin(), all.begin() + k);
            for (std::size_t i = k - 1; i-- > half;)
                expected.emplace_back(all[i].first, before[all[i].first - 1]);
            for (std::size_t i = stored_primary; i-- > 0;)
                expected.emplace_back(all[i].first, before[all[i].first - 1]);
            EXPECT_EQ(writes(), expected);
            // On the way forward, each copy's count and entry are made durable before its sum,
            // and the copy at its end; the put-back makes each copy's sum durable before its
            // count and entry, then those.
            const std::size_t inventory = half - 3;
            auto forward_syncs = [&](std::size_t tried, bool whole) {
                return static_cast<std::size_t>((tried > inventory) + whole);
            };
            auto back_syncs = [&](std::size_t stored) {
                return static_cast<std::size_t>((stored > inventory) + (stored > 0));
            };
            EXPECT_EQ(w.files.of(Op::Sync).size(),
                      forward_syncs(std::min(k, half), k > half) +
                          forward_syncs(k > half ? k - half : 0, false) +
                          back_syncs(stored_mirror) + back_syncs(stored_primary));
            // Nothing was lost, so the report is the plain one.
            EXPECT_EQ(after_report(), "");
        }
    }
}

TEST_P(EditWriteFailure, SyncFailures) {
    prepare();
    const auto before = image;
    edit();
    const std::vector<Write> all = writes();
    save::close_save_file();

    // Any sync before the last (each copy's sum, the PrimaryCopy, the MirrorCopy's sum): the
    // edit is undone.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("sync " + std::to_string(k));
        prepare();
        w.files.faults.push_back({Op::Sync, k, FileError::DeviceError});
        EXPECT_EQ(stop([&] { edit(); }), msg::DeviceIOError);
        EXPECT_EQ(on_disk(), before);
        EXPECT_EQ(after_report(), "");
    }
    // Both copies written, the last sync fails: the edit stands, and the report says so below
    // its message.
    prepare();
    w.files.faults.push_back({Op::Sync, 4, FileError::DeviceError});
    EXPECT_EQ(stop([&] { edit(); }), msg::DeviceIOError);
    EXPECT_EQ(on_disk(), with(before, all));
    EXPECT_EQ(after_report(), "The edit was written but may not be on the disk\n");
}

// A full medium found when the edit's bytes are reserved: nothing is written at all.
TEST_P(EditWriteFailure, AFullMediumStopsTheEditBeforeItsFirstWrite) {
    prepare();
    const auto before = image;
    w.files.faults.push_back({Op::Reserve, 1, FileError::MediumFull});
    EXPECT_EQ(stop([&] { edit(); }), msg::DiskFull);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(on_disk(), before);
    // A file system that cannot reserve ahead: the edit goes on.
    prepare();
    w.files.faults.push_back({Op::Reserve, 1, FileError::NotSupported});
    edit();
    EXPECT_TRUE(mksave::slot_consistent(on_disk(), 4));
}

// When the old bytes cannot be put back either, the report says so on a line of its own.
TEST_P(EditWriteFailure, AWriteBackThatFailsIsReported) {
    prepare();
    w.files.faults.push_back({Op::Write, 3, FileError::DeviceError});
    w.files.faults.push_back({Op::Write, 4, FileError::DeviceError}); // the first put back
    EXPECT_EQ(stop([&] { edit(); }), msg::DeviceIOError);
    EXPECT_EQ(after_report(), "The edit could not be undone\n");
}

INSTANTIATE_TEST_SUITE_P(, EditWriteFailure, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Add" : "Change"; });

} // namespace
