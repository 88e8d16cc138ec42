#include <csignal>
#include <gtest/gtest.h>
#include <set>

#include "save/edits.hpp"
#include "save_edit_fixture.hpp"

namespace {

using mksave::Copy;
using mksave::SlotSpec;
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
        EXPECT_TRUE(w.files.of(Op::Fdatasync).empty());
        EXPECT_EQ(on_disk(), before);
    }
};

// The player's usual add: count 3 and sum (0, 0, 250) in slot 1, code 17.
TEST_F(Edits, TheTypicalAddWritesExactlyTheseBytesInThisOrder) {
    image = mksave::make_save_image(slots_with(1, mksave::holding({17, 18, 20})), 5);
    set_sum(1, Copy::Primary, 0, 0, 250);
    set_sum(1, Copy::Mirror, 0, 0, 250);
    open_image(1);
    const auto before = image;
    EXPECT_EQ(save::store_add(17), EditResult::Done);
    const std::vector<Write> expected = {
        {1855, 12}, {1853, 1}, {1851, 0}, {10047, 12}, {10045, 1},
        {10043, 0}, {79, 4},   {8271, 4}, {87, 17},    {8279, 17},
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(on_disk(), with(before, expected));
    // The sum is read first, then the count, then the byte the new entry replaces; all
    // before the first write.
    std::vector<off_t> read_at;
    for (const auto& c : w.files.of(Op::Pread)) read_at.push_back(c.offset + 1);
    EXPECT_EQ(read_at, (std::vector<off_t>{1855, 1853, 1851, 79, 87}));
    ASSERT_FALSE(w.files.calls.empty());
    EXPECT_EQ(w.files.calls.back().op, Op::Fdatasync); // made durable after the last write
    EXPECT_EQ(w.files.of(Op::Fdatasync).size(), 1u);
}

TEST_F(Edits, TheChangeOfEntryTwoInSlotTwo) {
    image = mksave::make_save_image(slots_with(2, mksave::holding({5, 17, 9})), 5);
    open_image(2);
    const auto before = image;
    const std::uint32_t sum = mksave::stored_sum(image, 2, Copy::Primary);
    EXPECT_EQ(save::store_change(2, 20), EditResult::Done);
    auto reads = w.files.of(Op::Pread);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].offset + 1, 2048 + 83);
    auto ws = writes();
    ASSERT_EQ(ws.size(), 8u);
    EXPECT_EQ(ws[6], (Write{2131, 20}));
    EXPECT_EQ(ws[7], (Write{10323, 20}));
    auto after = on_disk();
    EXPECT_EQ(after, with(before, ws));
    EXPECT_EQ(mksave::stored_sum(after, 2, Copy::Primary), sum + 3);
    EXPECT_EQ(mksave::inventory_of(after, 2).count, 3); // a change leaves the count
    EXPECT_TRUE(mksave::slot_consistent(after, 2));
    EXPECT_EQ(w.files.calls.back().op, Op::Fdatasync);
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
    for (std::int16_t k : {0, 17, -1, 32767}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(save::store_change(k, 5), EditResult::BadEntry);
    }
    expect_untouched(before);
    EXPECT_TRUE(save::code_storable(0));
    EXPECT_TRUE(save::code_storable(255));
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

// Records, at each write and sync, whether the signals that end the program are held back.
class MaskRecordingFiles : public plat::fake::FaultyFiles {
  public:
    std::vector<bool> held;
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override {
        note();
        return FaultyFiles::pwrite(fd, buf, n, offset);
    }
    int fdatasync(int fd) override {
        note();
        return FaultyFiles::fdatasync(fd);
    }
    static bool all_held() {
        sigset_t now;
        sigprocmask(SIG_BLOCK, nullptr, &now);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
            if (!sigismember(&now, sig)) return false;
        return true;
    }

  private:
    void note() { held.push_back(all_held()); }
};

TEST_F(Edits, TheWritesOfAnEditCannotBeCutByASignal) {
    MaskRecordingFiles files;
    plat::current().files = &files;
    image = mksave::make_save_image(slots_with(1, mksave::holding({1, 2})), 4);
    ASSERT_TRUE(mksave::write_save_file(path, image));
    save::open_save_file(path);
    ASSERT_FALSE(MaskRecordingFiles::all_held());
    EXPECT_EQ(save::store_add(17), EditResult::Done);
    EXPECT_EQ(save::store_change(1, 9), EditResult::Done);
    EXPECT_EQ(files.held, std::vector<bool>(10 + 1 + 8 + 1, true));
    EXPECT_FALSE(MaskRecordingFiles::all_held()); // released once the edit is done
    save::close_save_file();
    plat::current().files = &w.files;
}

// A failure of the k-th write: its message, the writes before it in the file, none after.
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
};

TEST_P(EditWriteFailure, EachWriteFailingInTurn) {
    prepare();
    const auto before = image;
    edit();
    const std::vector<Write> all = writes();
    ASSERT_EQ(all.size(), is_add() ? 10u : 8u);
    save::close_save_file();

    for (std::size_t k = 1; k <= all.size(); ++k) {
        SCOPED_TRACE(k);
        prepare();
        w.files.faults.push_back({Op::Pwrite, static_cast<int>(k), EIO});
        EXPECT_EQ(stop([&] { edit(); }), msg::DeviceIOError);
        EXPECT_EQ(on_disk(), with(before, {all.begin(), all.begin() + (k - 1)}));
        EXPECT_TRUE(w.files.of(Op::Fdatasync).empty());
        auto tried = writes();
        EXPECT_EQ(tried.size(), k); // nothing tried after the failing write
    }

    // Full medium at the last write: the file is closed before the report.
    prepare();
    w.files.faults.push_back({Op::Pwrite, static_cast<int>(all.size()), 0, true});
    EXPECT_EQ(stop([&] { edit(); }), msg::DiskFull);
    EXPECT_EQ(on_disk(), with(before, {all.begin(), all.end() - 1}));

    // The writes all reached the file; making them durable fails.
    prepare();
    w.files.faults.push_back({Op::Fdatasync, 1, EIO});
    EXPECT_EQ(stop([&] { edit(); }), msg::DeviceIOError);
    EXPECT_EQ(on_disk(), with(before, all));
}

INSTANTIATE_TEST_SUITE_P(, EditWriteFailure, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Add" : "Change"; });

} // namespace
