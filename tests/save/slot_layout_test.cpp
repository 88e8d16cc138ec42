/*
 * Checks the arithmetic that turns a slot number into positions for the count, the entries, the
 * sum bytes and their mirrors. The position functions take no slot, so a test calls choose_slot
 * first, with a Session already alive. Literal tables pin three slots, and separate tests pin slot
 * 4's mirror and the 16-bit wrap.
 */
#include <gtest/gtest.h>

#include "save/save_file.hpp"
#include "save/slot_layout.hpp"

namespace {

struct Positions {
    int slot;
    int count, entry1, entry16, most, middle, least;
};

class SlotLayout : public ::testing::TestWithParam<Positions> {
  protected:
    save::Session session;
};

TEST_P(SlotLayout, PrimaryAndMirrorPositions) {
    const Positions& p = GetParam();
    save::choose_slot(static_cast<std::int16_t>(p.slot));
    // Slots count from 1, so slot 1 has base 0 and slot 4 has base 3 * 2048 = 6144.
    EXPECT_EQ(save::slot_base_of(static_cast<std::int16_t>(p.slot)), (p.slot - 1) * 2048);
    EXPECT_EQ(save::count_position(), p.count);
    EXPECT_EQ(save::entry_position(1), p.entry1);
    EXPECT_EQ(save::entry_position(16), p.entry16);
    EXPECT_EQ(save::sum_most_position(), p.most);
    EXPECT_EQ(save::sum_middle_position(), p.middle);
    EXPECT_EQ(save::sum_least_position(), p.least);
    // Entries lie two positions apart: entry 1 at count + 2, entry 16 at count + 32.
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(save::entry_position(static_cast<std::int16_t>(k)), p.count + 2 * k);
    EXPECT_EQ(save::mirror(save::count_position()), p.count + 8192);
    EXPECT_EQ(save::mirror(save::entry_position(1)), p.entry1 + 8192);
    EXPECT_EQ(save::mirror(save::entry_position(16)), p.entry16 + 8192);
    EXPECT_EQ(save::mirror(save::sum_most_position()), p.most + 8192);
    EXPECT_EQ(save::mirror(save::sum_least_position()), p.least + 8192);
}

// Each row is slot 1's row moved by the slot's base, as in 79 + 2048 = 2127.
INSTANTIATE_TEST_SUITE_P(, SlotLayout,
                         ::testing::Values(Positions{1, 79, 81, 111, 1851, 1853, 1855},
                                           Positions{2, 2127, 2129, 2159, 3899, 3901, 3903},
                                           Positions{4, 6223, 6225, 6255, 7995, 7997, 7999}),
                         [](const ::testing::TestParamInfo<Positions>& tp) {
                             return "Slot" + std::to_string(tp.param.slot);
                         });

TEST(SlotLayoutMirror, SlotFourEndsAt16191) {
    save::Session session;
    save::choose_slot(4);
    EXPECT_EQ(save::mirror(save::count_position()), 14415);
    EXPECT_EQ(save::mirror(save::entry_position(16)), 14447);
    EXPECT_EQ(save::mirror(save::sum_most_position()), 16187);
    EXPECT_EQ(save::mirror(save::sum_middle_position()), 16189);
    EXPECT_EQ(save::mirror(save::sum_least_position()), 16191);
}

// Positions are 16-bit: an overflow arrives as a negative position, which the file refuses.
TEST(SlotLayoutMirror, ArithmeticWrapsInSixteenBits) {
    save::Session session;
    // 16 * 2048 = 32768 is one past the largest 16-bit value.
    EXPECT_EQ(save::slot_base_of(17), -32768);
    EXPECT_EQ(save::entry_position(16384), 79 - 32768);
    EXPECT_EQ(save::entry_position(-40), 79 - 80);
    save::choose_slot(16); // 30720
    // The base still fits, but the total of 38991 does not, and wraps to -26545.
    EXPECT_EQ(save::mirror(save::count_position()), 30720 + 79 + 8192 - 65536);
}

} // namespace
