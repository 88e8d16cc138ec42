// The slot's copies after an edit cut short, and what the next open makes of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "save/edits.hpp"
#include "save/slot_repair.hpp"
#include "save_edit_fixture.hpp"

namespace {

using mksave::Copy;
using plat::FileError;
using plat::FileHandle;
using plat::FileStatus;
using save::Repair;
using save::SlotFields;
using savetest::Op;
using Image = std::vector<std::uint8_t>;

SlotFields fields(std::uint8_t count, std::vector<std::uint8_t> entries, std::uint32_t sum) {
    SlotFields f;
    f.count = count;
    std::copy(entries.begin(), entries.end(), f.entries.begin());
    f.sum = sum;
    return f;
}

// A copy's fields read from the image by the format alone.
SlotFields fields_of(const Image& img, int slot, Copy copy) {
    SlotFields f;
    f.count = mksave::byte_at(img, mksave::count_position(slot, copy));
    for (int k = 1; k <= 16; ++k)
        f.entries[k - 1] = mksave::byte_at(img, mksave::entry_position(slot, k, copy));
    f.sum = mksave::stored_sum(img, slot, copy);
    return f;
}

struct RepairCase {
    const char* name;
    SlotFields primary, mirror;
    Repair expected;
};

// Slot state: three entries 17, 18, 20; sum 0x0100FA.
const SlotFields Before = fields(3, {17, 18, 20}, 0x0100FA);

TEST(RepairFor, TellsTheWholeCopyFromTheOrderOfTheWrites) {
    // An add of 17 after entry 3 moves the sum by 18 to 0x01010C: least byte first.
    const SlotFields added = fields(4, {17, 18, 20, 17}, 0x01010C);
    const RepairCase cases[] = {
        {"equal copies", Before, Before, Repair::Nothing},
        {"primary cut after its least sum byte", fields(3, {17, 18, 20}, 0x01000C), Before,
         Repair::PrimaryFromMirror},
        {"primary cut after its middle byte", fields(3, {17, 18, 20}, 0x01010C), Before,
         Repair::PrimaryFromMirror},
        {"primary cut after an add's count", fields(4, {17, 18, 20}, 0x01010C), Before,
         Repair::PrimaryFromMirror},
        {"primary whole, mirror not begun", added, Before, Repair::MirrorFromPrimary},
        {"mirror cut after its least byte", added, fields(3, {17, 18, 20}, 0x01000C),
         Repair::MirrorFromPrimary},
        {"mirror cut after an add's count", added, fields(4, {17, 18, 20}, 0x01010C),
         Repair::MirrorFromPrimary},
        // A change of entry 2 from 18 to 10 borrows: 0x0100FA - 8 = 0x0100F2.
        {"change, mirror not begun", fields(3, {17, 10, 20}, 0x0100F2), Before,
         Repair::MirrorFromPrimary},
        {"change, primary cut", fields(3, {17, 18, 20}, 0x0100F2), Before,
         Repair::PrimaryFromMirror},
        // An add of 255 into an empty entry moves the sum by 256, its least byte staying: the
        // primary cut after its count, or an add of 0 whose sum carried, cut in the mirror
        // after its least byte. Nothing tells which.
        {"add of 255 or of 0: cannot tell", fields(4, {17, 18, 20}, 0x010200),
         fields(3, {17, 18, 20}, 0x010100), Repair::Nothing},
        // No edit of this program leaves these.
        {"two entries differ", fields(3, {17, 10, 21}, 0x0100F3), Before, Repair::Nothing},
        {"the sum moved further than any edit", fields(3, {17, 18, 20}, 0x0200FA), Before,
         Repair::Nothing},
        {"a count that moved by two", fields(5, {17, 18, 20}, 0x0100FB), Before, Repair::Nothing},
        {"an entry differs, the sum does not follow", fields(3, {17, 19, 20}, 0x0100FF), Before,
         Repair::Nothing},
        // An entry one up and the sum as before: a change by one, the mirror cut after its
        // least byte (which the change left as it was).
        {"a change whose least byte stayed", fields(3, {17, 19, 20}, 0x0100FA), Before,
         Repair::MirrorFromPrimary},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save::repair_for(c.primary, c.mirror), c.expected);
    }
}

// Takes a copy of the file before every write, sync and change of length of an edit: each a
// moment the program may die at.
class SnapshotFiles : public plat::fake::FaultyFiles {
  public:
    explicit SnapshotFiles(std::string path)
        : FaultyFiles(*plat::real_platform().files), path_(std::move(path)) {}
    std::vector<Image> snapshots;

    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override {
        take();
        return FaultyFiles::write_byte(h, offset, byte);
    }
    FileStatus sync(FileHandle h) override {
        take();
        return FaultyFiles::sync(h);
    }
    FileStatus set_size(FileHandle h, std::int64_t length) override {
        take();
        return FaultyFiles::set_size(h, length);
    }
    void take() { snapshots.push_back(mksave::read_save_file(path_)); }

  private:
    std::string path_;
};

struct SweptEdit {
    const char* name;
    mksave::SlotSpec slot;
    int least; // the sum's least byte before the edit
    bool add;
    int entry; // a change's entry
    int code;
    bool empty_file = false; // every byte of the edit lies past the file's end
    bool may_not_tell = false;
};

class RepairSweep : public savetest::SaveEditTest {
  protected:
    int slot = 1;

    // The image with both copies' sums in step with their bytes, and the least sum byte as
    // asked (set through a filler byte that no edit touches).
    Image prepared(const SweptEdit& e) {
        if (e.empty_file) return {};
        auto slots = mksave::varied_slots(5);
        slots[slot - 1] = e.slot;
        Image img = mksave::make_save_image(slots, 17);
        const int filler = 3; // slot-relative, not an inventory byte
        for (Copy c : {Copy::Primary, Copy::Mirror}) {
            auto& b = img[mksave::position(slot, filler, c) - 1];
            int low = static_cast<int>(mksave::computed_sum(img, slot, c) & 0xFF);
            b = static_cast<std::uint8_t>((b + e.least - low + 512) % 256);
            EXPECT_EQ(mksave::computed_sum(img, slot, c) & 0xFF, static_cast<unsigned>(e.least));
            mksave::set_stored_sum(img, slot, c, mksave::computed_sum(img, slot, c));
        }
        EXPECT_TRUE(mksave::slot_consistent(img, slot));
        return img;
    }

    void run_edit(const SweptEdit& e) {
        EXPECT_EQ(e.add ? save::store_add(static_cast<std::int16_t>(e.code))
                        : save::store_change(static_cast<std::int16_t>(e.entry),
                                             static_cast<std::int16_t>(e.code)),
                  save::EditResult::Done);
    }

    // Every moment of the edit and of each of its rollbacks, a failure at each write in turn.
    std::vector<Image> moments(const SweptEdit& e, const Image& before, Image& after) {
        std::vector<Image> all;
        auto keep = [&all](const std::vector<Image>& taken) {
            for (const Image& img : taken)
                if (std::find(all.begin(), all.end(), img) == all.end()) all.push_back(img);
        };
        int writes = 0;
        {
            SnapshotFiles files(path);
            plat::fake::Swap swap(&plat::Platform::files, files);
            EXPECT_TRUE(mksave::write_save_file(path, before));
            save::open_save_file(path);
            save::choose_slot(static_cast<std::int16_t>(slot));
            run_edit(e);
            files.take();
            writes = static_cast<int>(files.of(Op::Write).size());
            keep(files.snapshots);
            after = files.snapshots.back();
            save::close_save_file();
        }
        for (int k = 1; k <= writes; ++k) {
            SnapshotFiles files(path);
            files.faults.push_back({Op::Write, k, FileError::DeviceError});
            plat::fake::Swap swap(&plat::Platform::files, files);
            EXPECT_TRUE(mksave::write_save_file(path, before));
            save::open_save_file(path);
            save::choose_slot(static_cast<std::int16_t>(slot));
            EXPECT_EQ(stop([&] { run_edit(e); }), con::msg::DeviceIOError);
            files.take();
            EXPECT_EQ(files.snapshots.back(), before) << "write " << k << " was not undone";
            keep(files.snapshots);
        }
        return all;
    }

    // The file after the next run's open of the slot.
    Image reopened(const Image& file) {
        EXPECT_TRUE(mksave::write_save_file(path, file));
        save::open_save_file(path);
        save::choose_slot(static_cast<std::int16_t>(slot));
        save::repair_slot();
        return on_disk();
    }
};

bool one_copy_whole(const Image& img, int slot) {
    return mksave::copy_consistent(img, slot, Copy::Primary) ||
           mksave::copy_consistent(img, slot, Copy::Mirror);
}

// Every moment an edit or its rollback can be cut at, then what the next run does: no moment
// leaves both copies torn, the next open makes the copies equal and the state before or after
// the edit, as the difference tells, and the next edits keep a whole copy whole.
TEST_F(RepairSweep, EveryMomentAnEditCanBeCutAt) {
    const SweptEdit edits[] = {
        {"add with a carry", mksave::holding({17, 18, 20}), 250, true, 0, 17},
        {"add of 255 into an empty entry", mksave::holding({5}), 7, true, 0, 255},
        {"add of 255 or of 0: cannot always tell", mksave::holding({5}), 0, true, 0, 255, false,
         true},
        {"add over a stale entry byte", mksave::holding({17, 18}, std::nullopt, {99}), 40, true, 0,
         5},
        {"change with a borrow", mksave::holding({17, 200, 20}), 3, false, 2, 10},
        {"change by the same code", mksave::holding({17, 200, 20}), 3, false, 3, 20},
        {"change above the count", mksave::holding({17}), 128, false, 16, 33},
        {"add to an empty save", {}, 0, true, 0, 64, true},
    };
    for (int s : {1, 4}) {
        slot = s;
        for (const SweptEdit& e : edits) {
            SCOPED_TRACE(std::string(e.name) + ", slot " + std::to_string(s));
            const Image before = prepared(e);
            Image after;
            const std::vector<Image> cut = moments(e, before, after);
            ASSERT_TRUE(mksave::slot_consistent(after, slot));
            const SlotFields old_state = fields_of(before, slot, Copy::Primary);
            const SlotFields new_state = fields_of(after, slot, Copy::Primary);
            int told = 0;
            for (std::size_t i = 0; i < cut.size(); ++i) {
                SCOPED_TRACE("moment " + std::to_string(i) + " of " + std::to_string(cut.size()));
                ASSERT_TRUE(one_copy_whole(cut[i], slot));
                const bool primary_done = fields_of(cut[i], slot, Copy::Primary) == new_state;
                const SlotFields& expected = primary_done ? new_state : old_state;
                for (int next = 0; next < 3; ++next) {
                    Image file = reopened(cut[i]);
                    const SlotFields p = fields_of(file, slot, Copy::Primary);
                    const bool equal = p == fields_of(file, slot, Copy::Mirror);
                    if (equal) {
                        EXPECT_EQ(p, expected);
                        EXPECT_TRUE(mksave::slot_consistent(file, slot));
                    } else {
                        EXPECT_TRUE(e.may_not_tell) << "the copies still differ";
                        EXPECT_EQ(file, cut[i]) << "a copy that could not be told was written";
                    }
                    told += equal && next == 0;
                    // The next run: quits, does the same edit again, or another one.
                    if (next == 1) run_edit(e);
                    if (next == 2) {
                        EXPECT_EQ(save::store_change(1, 9), save::EditResult::Done);
                    }
                    file = on_disk();
                    EXPECT_TRUE(one_copy_whole(file, slot));
                    if (equal) {
                        EXPECT_TRUE(mksave::slot_consistent(file, slot));
                    }
                    for (int other = 1; other <= mksave::Slots; ++other) {
                        if (other != slot) {
                            EXPECT_TRUE(mksave::slot_consistent(file, other));
                        }
                    }
                    save::close_save_file();
                }
            }
            // Where the copies can always be told, every moment was; where not, most were.
            if (!e.may_not_tell) {
                EXPECT_EQ(told, static_cast<int>(cut.size()));
            } else {
                EXPECT_GT(told, static_cast<int>(cut.size()) / 2);
            }
        }
    }
}

// The repair itself cut short leaves a state the next open still tells: it goes on with the
// edit's writes in the MirrorCopy, and takes them back in the PrimaryCopy last first.
TEST_F(RepairSweep, ARepairCutShortIsRepairedNextTime) {
    const SweptEdit e{"add", mksave::holding({17, 18, 20}), 250, true, 0, 17};
    const Image before = prepared(e);
    Image after;
    const std::vector<Image> cut = moments(e, before, after);
    const SlotFields old_state = fields_of(before, slot, Copy::Primary);
    const SlotFields new_state = fields_of(after, slot, Copy::Primary);
    int repairs = 0;
    for (const Image& start : cut) {
        std::vector<Image> repairing;
        {
            SnapshotFiles files(path);
            plat::fake::Swap swap(&plat::Platform::files, files);
            reopened(start);
            save::close_save_file();
            repairing = files.snapshots;
        }
        repairs += !repairing.empty();
        const bool primary_done = fields_of(start, slot, Copy::Primary) == new_state;
        for (const Image& mid : repairing) {
            ASSERT_TRUE(one_copy_whole(mid, slot));
            const Image file = reopened(mid);
            save::close_save_file();
            EXPECT_EQ(fields_of(file, slot, Copy::Primary), primary_done ? new_state : old_state);
            EXPECT_TRUE(mksave::slot_consistent(file, slot));
        }
    }
    EXPECT_GT(repairs, 0);
}

// The comparison is all the open adds where the copies agree: reads under the edit's lock.
TEST_F(RepairSweep, EqualCopiesAreOnlyRead) {
    image = mksave::make_save_image(mksave::varied_slots(2), 3);
    open_image(2);
    save::repair_slot();
    EXPECT_EQ(w.files.of(Op::Read).size(), 40u);
    EXPECT_TRUE(w.files.of(Op::Write).empty());
    EXPECT_TRUE(w.files.of(Op::Sync).empty());
    EXPECT_EQ(w.files.of(Op::Lock).size(), 3u); // both copies, then the release
    EXPECT_EQ(on_disk(), image);
}

} // namespace
