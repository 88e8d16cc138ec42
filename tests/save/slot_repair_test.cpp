// The slot's copies after an edit cut short, and what the next open makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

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
    // An add of 17 after entry 3: the count and the entry, then the sum moved by 18 to
    // 0x01010C, most significant byte first (which stays 0x01).
    const SlotFields added = fields(4, {17, 18, 20, 17}, 0x01010C);
    const SlotFields counted = fields(4, {17, 18, 20, 17}, 0x0100FA);
    const RepairCase cases[] = {
        {"equal copies", Before, Before, Repair::Nothing},
        {"primary cut after an add's count", fields(4, {17, 18, 20}, 0x0100FA), Before,
         Repair::PrimaryFromMirror},
        {"primary cut after its count and entry", counted, Before, Repair::PrimaryFromMirror},
        {"primary cut after its middle sum byte", fields(4, {17, 18, 20, 17}, 0x0101FA), Before,
         Repair::PrimaryFromMirror},
        {"primary whole, mirror not begun", added, Before, Repair::MirrorFromPrimary},
        {"mirror cut after its count and entry", added, counted, Repair::MirrorFromPrimary},
        {"mirror cut after its middle byte", added, fields(4, {17, 18, 20, 17}, 0x0101FA),
         Repair::MirrorFromPrimary},
        // A change of entry 2 from 18 to 10 borrows: 0x0100FA - 8 = 0x0100F2.
        {"change, mirror not begun", fields(3, {17, 10, 20}, 0x0100F2), Before,
         Repair::MirrorFromPrimary},
        {"change, primary cut after its entry", fields(3, {17, 10, 20}, 0x0100FA), Before,
         Repair::PrimaryFromMirror},
        // An add of 255 into an empty entry moves the sum by 256, its least byte staying: the
        // primary whole, or cut just before that last byte. Nothing tells which.
        {"add of 255 whose least byte stays: cannot tell", fields(4, {17, 18, 20, 255}, 0x010200),
         fields(3, {17, 18, 20}, 0x010100), Repair::Nothing},
        // No edit of this program leaves these.
        {"two entries differ", fields(3, {17, 10, 21}, 0x0100F3), Before, Repair::Nothing},
        {"the sum moved further than any edit", fields(3, {17, 18, 20}, 0x0200FA), Before,
         Repair::Nothing},
        {"a count that moved by two", fields(5, {17, 18, 20}, 0x0100FB), Before, Repair::Nothing},
        {"an entry differs, the sum does not follow", fields(3, {17, 19, 20}, 0x0100FF), Before,
         Repair::Nothing},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save::repair_for(c.primary, c.mirror), c.expected);
    }
}

// Distinct images, ordered without the library's three-way compare of vectors (which MinGW's
// GCC 12 warns of as an overread, fatal with -Werror).
struct ImageOrder {
    bool operator()(const Image& a, const Image& b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
        return x != a.end() && *x < *y;
    }
};
using Images = std::set<Image, ImageOrder>;

// Files whose writes reach the disk only at a sync that succeeds. At every write, sync and
// change of length, and at the end, it notes every image that a kill or a power cut could
// leave then: what the last successful sync made durable, with each 512-byte sector written
// since, and the length, each as it was at any moment since that sync (a power cut keeps any
// of them, a kill the latest). The writes and syncs whose numbers (counted together, from 1)
// are in `failing` fail as a device error; a failed sync makes nothing durable.
class PowerCutFiles : public plat::fake::FaultyFiles {
  public:
    static constexpr std::size_t Sector = 512;
    explicit PowerCutFiles(const Image& start)
        : FaultyFiles(*plat::real_platform().files), durable_(start), current_(start) {}

    std::set<int> failing;
    int transfers = 0; // writes and syncs asked for
    Images states;
    const Image& current() const { return current_; }

    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override {
        note_states();
        if (failing.count(++transfers)) return FileError::DeviceError;
        FileStatus s = FaultyFiles::write_byte(h, offset, byte);
        if (!s.ok()) return s;
        const auto at = static_cast<std::size_t>(offset);
        if (current_.size() <= at) current_.resize(at + 1);
        current_[at] = byte;
        dirty_.insert(at / Sector);
        since_sync_.push_back(current_);
        return s;
    }
    // Nothing is asked of the real file system: durability is this model's.
    FileStatus sync(FileHandle) override {
        note_states();
        if (failing.count(++transfers)) return FileError::DeviceError;
        durable_ = current_;
        dirty_.clear();
        since_sync_.clear();
        return {};
    }
    FileStatus set_size(FileHandle h, std::int64_t length) override {
        note_states();
        FileStatus s = FaultyFiles::set_size(h, length);
        if (!s.ok()) return s;
        // The bytes cut off stay as durable as they were: the length decides whether they
        // are there.
        current_.resize(static_cast<std::size_t>(length));
        since_sync_.push_back(current_);
        return s;
    }
    void finish() { note_states(); }

  private:
    void note_states() {
        std::vector<const Image*> versions = {&durable_};
        for (const Image& v : since_sync_) versions.push_back(&v);
        const std::vector<std::size_t> sectors(dirty_.begin(), dirty_.end());
        // Each dirty sector, then the length, takes one of the versions.
        std::vector<std::size_t> pick(sectors.size() + 1, 0);
        for (;;) {
            Image img(versions[pick.back()]->size(), 0);
            std::copy(durable_.begin(), durable_.begin() + std::min(durable_.size(), img.size()),
                      img.begin());
            for (std::size_t i = 0; i < sectors.size(); ++i) {
                const Image& v = *versions[pick[i]];
                for (std::size_t at = sectors[i] * Sector;
                     at < (sectors[i] + 1) * Sector && at < img.size(); ++at)
                    img[at] = at < v.size() ? v[at] : 0;
            }
            states.insert(std::move(img));
            std::size_t d = 0;
            while (d < pick.size() && ++pick[d] == versions.size()) pick[d++] = 0;
            if (d == pick.size()) break;
        }
    }

    Image durable_, current_;
    std::set<std::size_t> dirty_;
    std::vector<Image> since_sync_;
};

struct SweptEdit {
    const char* name;
    mksave::SlotSpec slot;
    int least; // the sum's least byte before the edit
    bool add;
    int entry; // a change's entry
    int code;
    bool empty_file = false; // every byte of the edit lies past the file's end
    // An add of 255 into an empty entry leaves the least sum byte as it was, so the primary
    // cut before that last write looks whole: those states are left alone.
    bool may_not_tell = false;
};

bool one_copy_whole(const Image& img, int slot) {
    return mksave::copy_consistent(img, slot, Copy::Primary) ||
           mksave::copy_consistent(img, slot, Copy::Mirror);
}

// Every position of the slot's fields in both copies: where an open may write.
std::set<int> field_positions(int slot) {
    std::set<int> at;
    for (Copy c : {Copy::Primary, Copy::Mirror}) {
        at.insert(mksave::count_position(slot, c));
        for (int k = 1; k <= 16; ++k) at.insert(mksave::entry_position(slot, k, c));
        for (int b = 0; b < 3; ++b) at.insert(mksave::position(slot, mksave::SumMostAt + 2 * b, c));
    }
    return at;
}

// What the sweep found for one edit, kept in the test's results (states, repaired, left alone).
struct SweepCounts {
    int states = 0, differing = 0, repaired = 0, left_alone = 0;
};

class RepairSweep : public ::testing::Test {
  protected:
    support::World w{false};
    savetest::TempDir dir{savetest::TempDir::InMemory::Preferred};
    std::string path = dir.file("slot.gsv");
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

    void open_file(const Image& img) {
        ASSERT_TRUE(mksave::write_save_file(path, img));
        save::open_save_file(path);
        save::choose_slot(static_cast<std::int16_t>(slot));
    }

    void run_edit(const SweptEdit& e) const {
        EXPECT_EQ(e.add ? save::store_add(static_cast<std::int16_t>(e.code))
                        : save::store_change(static_cast<std::int16_t>(e.entry),
                                             static_cast<std::int16_t>(e.code)),
                  save::EditResult::Done);
    }

    // The edit from `before` with these writes and syncs failing, every state it could leave
    // added to `states`; the file it leaves, and the number of writes and syncs it asked for.
    std::pair<Image, int> faulted(const SweptEdit& e, const Image& before, std::set<int> failing,
                                  Images& states) {
        PowerCutFiles files(before);
        files.failing = std::move(failing);
        plat::fake::Swap swap(&plat::Platform::files, files);
        open_file(before);
        if (files.failing.empty()) {
            run_edit(e);
            save::close_save_file();
        } else {
            EXPECT_EQ(savetest::stop_key(w, [&] { run_edit(e); }), con::msg::DeviceIOError);
        }
        files.finish();
        states.insert(files.states.begin(), files.states.end());
        return {files.current(), files.transfers};
    }

    // Every state the edit can leave: cut at any moment, with a power cut's sectors, with one
    // failing write or sync, any two, or three in a row.
    Images all_states(const SweptEdit& e, const Image& before, Image& after) {
        Images states;
        int n = 0;
        std::tie(after, n) = faulted(e, before, {}, states);
        for (int i = 1; i <= n; ++i) {
            auto [left, total] = faulted(e, before, {i}, states);
            // One failure: the edit is undone, unless only its last sync failed.
            EXPECT_EQ(left, i == n ? after : before) << "failing transfer " << i;
            for (int j = i + 1; j <= total; ++j) faulted(e, before, {i, j}, states);
            faulted(e, before, {i, i + 1, i + 2}, states);
        }
        return states;
    }

    // The next run's open of the slot, cut at every moment of its own repair too.
    Image reopened(const Image& file, Images* repairing = nullptr) {
        PowerCutFiles files(file);
        plat::fake::Swap swap(&plat::Platform::files, files);
        open_file(file);
        save::repair_slot();
        save::close_save_file();
        files.finish();
        if (repairing) *repairing = files.states;
        return files.current();
    }
};

// The open leaves each copy as it was or makes it the state before or after the edit, the two
// copies equal wherever it wrote, and nothing else of the file changed.
::testing::AssertionResult sound_open(const Image& file, const Image& opened, int slot,
                                      const SlotFields& old_state, const SlotFields& new_state) {
    if (opened == file) return ::testing::AssertionSuccess();
    if (opened.size() != file.size()) return ::testing::AssertionFailure() << "length changed";
    const std::set<int> fields = field_positions(slot);
    for (std::size_t i = 0; i < file.size(); ++i)
        if (opened[i] != file[i] && !fields.count(static_cast<int>(i) + 1))
            return ::testing::AssertionFailure() << "wrote position " << i + 1;
    const SlotFields p = fields_of(opened, slot, Copy::Primary);
    if (p != fields_of(opened, slot, Copy::Mirror))
        return ::testing::AssertionFailure() << "wrote, and the copies still differ";
    if (p != old_state && p != new_state)
        return ::testing::AssertionFailure() << "wrote a state of neither side of the edit";
    return ::testing::AssertionSuccess();
}

const SweptEdit SweptEdits[] = {
    {"add with a carry", mksave::holding({17, 18, 20}), 250, true, 0, 17},
    {"add of 255 into an empty entry", mksave::holding({5}), 7, true, 0, 255, false, true},
    {"add of 255 when the least sum byte is 0", mksave::holding({5}), 0, true, 0, 255, false, true},
    {"add of code 0", mksave::holding({5, 6}), 90, true, 0, 0},
    {"add over a stale entry byte", mksave::holding({17, 18}, std::nullopt, {99}), 40, true, 0, 5},
    {"add of the code the entry already held", mksave::holding({17}, std::nullopt, {33}), 9, true,
     0, 33},
    {"change with a borrow", mksave::holding({17, 200, 20}), 3, false, 2, 10},
    {"change by the same code", mksave::holding({17, 200, 20}), 3, false, 3, 20},
    {"change above the count", mksave::holding({17}), 128, false, 16, 33},
    {"add to an empty save", {}, 0, true, 0, 64, true},
};

// Every state an edit, its undo and the repair can leave under a kill, a power cut, and one,
// two or three failing writes and syncs; then what the next run does. No state has both
// copies torn; the next open writes only a state before or after the edit into both copies;
// a repair cut short is finished the same way at the open after; the next edits keep a whole
// copy whole.
// One edit of the table in one slot.
class EveryState : public RepairSweep,
                   public ::testing::WithParamInterface<std::tuple<SweptEdit, int>> {};

TEST_P(EveryState, TheNextOpenWritesOnlyAStateBeforeOrAfterTheEdit) {
    const SweptEdit& e = std::get<0>(GetParam());
    slot = std::get<1>(GetParam());
    const Image before = prepared(e);
    Image after;
    const Images states = all_states(e, before, after);
    ASSERT_TRUE(mksave::slot_consistent(after, slot));
    const SlotFields old_state = fields_of(before, slot, Copy::Primary);
    const SlotFields new_state = fields_of(after, slot, Copy::Primary);
    SweepCounts total;
    for (const Image& state : states) {
        ASSERT_TRUE(one_copy_whole(state, slot));
        const bool differ =
            fields_of(state, slot, Copy::Primary) != fields_of(state, slot, Copy::Mirror);
        Images repairing;
        const Image opened = reopened(state, &repairing);
        ASSERT_TRUE(sound_open(state, opened, slot, old_state, new_state));
        ++total.states;
        total.differing += differ;
        total.repaired += opened != state;
        total.left_alone += differ && opened == state;
        if (!e.may_not_tell) {
            EXPECT_TRUE(!differ || opened != state) << "copies that differ left alone";
        }
        // The repair cut short at any moment: the open after finishes it the same way.
        for (const Image& mid : repairing) {
            const Image again = reopened(mid);
            ASSERT_TRUE(sound_open(mid, again, slot, old_state, new_state));
            if (opened != state) {
                ASSERT_EQ(again, opened) << "a repair cut short was finished another way";
            }
        }
        // The next run does the same edit again, or another one.
        for (int next = 0; next < 2; ++next) {
            ASSERT_TRUE(mksave::write_save_file(path, opened));
            save::open_save_file(path);
            save::choose_slot(static_cast<std::int16_t>(slot));
            // Refused or stopped where a torn copy's sum cannot take it, which is the player's
            // to see: the whole copy is what must not change.
            savetest::stop_key(w, [&] {
                if (next == 0) run_edit(e);
                if (next == 1) save::store_change(1, 9);
                save::close_save_file();
            });
            const Image edited = mksave::read_save_file(path);
            for (Copy c : {Copy::Primary, Copy::Mirror})
                if (mksave::copy_consistent(opened, slot, c)) {
                    EXPECT_TRUE(mksave::copy_consistent(edited, slot, c));
                }
            for (int other = 1; other <= mksave::Slots; ++other)
                if (other != slot) {
                    EXPECT_TRUE(mksave::slot_consistent(edited, other));
                }
        }
    }
    RecordProperty("states", total.states);
    RecordProperty("differing", total.differing);
    RecordProperty("repaired", total.repaired);
    RecordProperty("left_alone", total.left_alone);
}

INSTANTIATE_TEST_SUITE_P(, EveryState,
                         ::testing::Combine(::testing::ValuesIn(SweptEdits),
                                            ::testing::Values(1, 4)),
                         [](const auto& p) {
                             std::string name;
                             bool up = true;
                             for (char c : std::string(std::get<0>(p.param).name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) {
                                     name += up ? static_cast<char>(std::toupper(c)) : c;
                                     up = false;
                                 } else {
                                     up = true;
                                 }
                             }
                             return name + "InSlot" + std::to_string(std::get<1>(p.param));
                         });

// The comparison is all the open adds where the copies agree: reads under a shared lock.
TEST_F(RepairSweep, EqualCopiesAreOnlyRead) {
    const Image image = mksave::make_save_image(mksave::varied_slots(2), 3);
    slot = 2;
    open_file(image);
    w.files.calls.clear();
    save::repair_slot();
    EXPECT_EQ(w.files.of(Op::Read).size(), 40u);
    EXPECT_TRUE(w.files.of(Op::Write).empty());
    EXPECT_TRUE(w.files.of(Op::Sync).empty());
    const auto locks = w.files.of(Op::Lock);
    ASSERT_EQ(locks.size(), 3u); // both copies, then the release
    EXPECT_EQ(locks[0].lock, plat::LockKind::Shared);
    EXPECT_EQ(locks[1].lock, plat::LockKind::Shared);
    EXPECT_EQ(mksave::read_save_file(path), image);
}

} // namespace
