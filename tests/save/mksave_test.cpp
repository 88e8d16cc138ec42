/*
 * Builds four-slot sample images with the mksave tool, then checks them in three ways: through the
 * tool's own queries, through deliberate damage, and through the save editor's reading routines.
 * An image is a byte vector made from four slot specs and a seed, and its positions count from 1,
 * so the byte at a position lies one index lower. The last test goes through a real file, and
 * there the order matters: open the file, choose a slot, then ask for positions.
 */
#include <gtest/gtest.h>
#include <stdexcept>

#include "mksave_lib.hpp"
#include "save/catalogue.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save_test_support.hpp"

namespace {

using mksave::Copy;
using mksave::SlotSpec;

TEST(MkSave, ImagesHoldTheChosenSlotsInBothCopiesWithTheirSums) {
    // Four kinds of slot: codes that include both ends of the byte range, a count without codes,
    // an empty slot, and one code followed by two stale bytes.
    std::array<SlotSpec, 4> slots = {mksave::holding({17, 145, 0, 255}), mksave::holding({}, 3),
                                     SlotSpec{}, mksave::holding({9}, std::nullopt, {77, 78})};
    for (std::uint32_t seed : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        auto image = mksave::make_save_image(slots, seed);
        // A shorter image ends the test here, because the lookups below index into it.
        ASSERT_GE(image.size(), 16191u);
        for (int s = 1; s <= 4; ++s) EXPECT_TRUE(mksave::slot_consistent(image, s)) << s;
        EXPECT_EQ(mksave::inventory_of(image, 1).codes,
                  (std::vector<std::uint8_t>{17, 145, 0, 255}));
        EXPECT_EQ(mksave::inventory_of(image, 2).count, 3); // count set apart from the codes
        EXPECT_EQ(mksave::inventory_of(image, 2).codes, (std::vector<std::uint8_t>{0, 0, 0}));
        EXPECT_EQ(mksave::inventory_of(image, 3).count, 0);
        // Stale codes lie above the count; the entries after them are empty.
        EXPECT_EQ(mksave::inventory_of(image, 4).codes, (std::vector<std::uint8_t>{9}));
        // The code 9 is entry 1, so the stale 77 and 78 are entries 2 and 3, and 4 to 16 must be
        // zero.
        EXPECT_EQ(mksave::byte_at(image, mksave::entry_position(4, 2)), 77);
        EXPECT_EQ(mksave::byte_at(image, mksave::entry_position(4, 3)), 78);
        for (int k = 4; k <= 16; ++k)
            EXPECT_EQ(mksave::byte_at(image, mksave::entry_position(4, k, Copy::Mirror)), 0);
    }
    // The filler varies with the seed, so tests see more than one arrangement of bytes.
    EXPECT_NE(mksave::make_save_image(slots, 1), mksave::make_save_image(slots, 2));
    // The same specs and seed must give the same bytes; the next test builds one image twice and
    // relies on it.
    EXPECT_EQ(mksave::make_save_image(slots, 2), mksave::make_save_image(slots, 2));
}

TEST(MkSave, AChangedByteShowsAsInconsistent) {
    auto image = mksave::make_save_image(mksave::varied_slots(4), 4);
    // Flipping a bit changes the byte whatever value it held.
    image[mksave::entry_position(2, 5) - 1] ^= 1;
    EXPECT_FALSE(mksave::copy_consistent(image, 2, Copy::Primary));
    EXPECT_TRUE(mksave::copy_consistent(image, 2, Copy::Mirror));
    EXPECT_FALSE(mksave::slot_consistent(image, 2));
    EXPECT_TRUE(mksave::slot_consistent(image, 1));
    // The copies differ although each is consistent.
    auto mirrored = mksave::make_save_image(mksave::varied_slots(4), 4);
    mirrored[mksave::entry_position(2, 5, Copy::Mirror) - 1] ^= 1;
    // The mirror's sum is stored afresh after both changes, so its own check passes and just the
    // comparison of the two copies can fail.
    mirrored[mksave::position(2, 1000, Copy::Mirror) - 1] ^= 1;
    mksave::set_stored_sum(mirrored, 2, Copy::Mirror,
                           mksave::computed_sum(mirrored, 2, Copy::Mirror));
    EXPECT_TRUE(mksave::copy_consistent(mirrored, 2, Copy::Mirror));
    EXPECT_FALSE(mksave::slot_consistent(mirrored, 2));
}

TEST(MkSave, RefusesWhatASlotCannotHold) {
    std::array<SlotSpec, 4> slots{};
    // Ten codes and seven stale bytes make 17 entries, one more than the 16 a slot holds.
    slots[0].entries.assign(10, 1);
    slots[0].stale.assign(7, 2);
    EXPECT_THROW(mksave::make_save_image(slots, 1), std::invalid_argument);
    // The whole spec is replaced, so this failure comes from the count alone: 256 does not fit in
    // a byte.
    slots[0] = mksave::holding({}, 256);
    EXPECT_THROW(mksave::make_save_image(slots, 1), std::invalid_argument);
}

TEST(MkSave, TheDemoSlots) {
    auto demo = mksave::make_save_image(mksave::demo_slots(), 1);
    auto one = mksave::inventory_of(demo, 1);
    EXPECT_GE(one.count, 3);
    EXPECT_TRUE(std::any_of(one.codes.begin(), one.codes.end(), [](auto c) { return c > 128; }));
    // Sixteen is a full slot; the next one is empty.
    EXPECT_EQ(mksave::inventory_of(demo, 2).count, 16);
    EXPECT_EQ(mksave::inventory_of(demo, 3).count, 0);
    EXPECT_GE(mksave::inventory_of(demo, 4).count, 1);
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(mksave::slot_consistent(demo, s));
}

// The tool and the editor describe the layout each on their own; they must agree.
TEST(MkSave, TheEditorReadsWhatTheToolWrote) {
    support::World w{false};
    savetest::TempDir dir;
    save::fill_catalogue();
    auto image = mksave::make_save_image(mksave::varied_slots(6), 6);
    ASSERT_TRUE(mksave::write_save_file(dir.file("v.gsv"), image));
    EXPECT_EQ(mksave::read_save_file(dir.file("v.gsv")), image);
    save::open_save_file(dir.file("v.gsv"));
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        // The position functions below take no slot number, so they follow the slot chosen here.
        save::choose_slot(static_cast<std::int16_t>(s));
        auto inv = mksave::inventory_of(image, s);
        // The loop trusts this count, so a mismatch ends the test.
        ASSERT_EQ(save::read_byte(save::count_position()), inv.count);
        for (int k = 1; k <= inv.count; ++k)
            EXPECT_EQ(save::read_byte(save::entry_position(static_cast<std::int16_t>(k))),
                      inv.codes[k - 1]);
        // The sum is kept as three bytes, highest first: 0x012345 would be read as 0x01, 0x23 and
        // 0x45.
        std::uint32_t sum = mksave::stored_sum(image, s, Copy::Primary);
        EXPECT_EQ(save::read_byte(save::sum_most_position()), sum >> 16);
        EXPECT_EQ(save::read_byte(save::sum_middle_position()), (sum >> 8) & 0xFF);
        EXPECT_EQ(save::read_byte(save::sum_least_position()), sum & 0xFF);
        EXPECT_EQ(save::read_byte(save::mirror(save::sum_least_position())), sum & 0xFF);
    }
}

} // namespace
