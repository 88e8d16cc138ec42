/*
 * Checks that adjust_sum moves a three-byte sum by a signed delta, carrying or borrowing between
 * bytes, and stops with IllegalFunctionCall when the result leaves 24 bits. Each case puts a sum
 * in both copies of an image, opens it, reads the primary bytes and adjusts them. The recorded
 * file calls then show which positions were read and that nothing was written.
 */
#include <gtest/gtest.h>
#include <optional>

#include "save/slot_sum.hpp"
#include "save_edit_fixture.hpp"

namespace {

using mksave::Copy;

struct SumCase {
    int slot;
    int most, middle, least;
    int delta;
    std::optional<std::array<int, 3>> result; // most, middle, least; none: the sum leaves 24 bits
};

class SlotSum : public savetest::SaveEditTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(SlotSum, AdjustsThePrimarySum) {
    const SumCase& c = GetParam();
    image = mksave::make_save_image({}, 3);
    set_sum(c.slot, Copy::Primary, c.most, c.middle, c.least);
    set_sum(c.slot, Copy::Mirror, 0x11, 0x22, 0x33); // never read
    open_image(c.slot);
    const auto before = image;
    auto at = [&](int rel) { return mksave::position(c.slot, rel, Copy::Primary); };
    auto adjust = [&] {
        // Braces evaluate their items left to right, which fixes the read order checked below; the
        // arguments of an ordinary call would leave it open.
        save::SumValues v{save::read_byte(save::sum_least_position()),
                          save::read_byte(save::sum_middle_position()),
                          save::read_byte(save::sum_most_position())};
        return save::adjust_sum(v, static_cast<std::int16_t>(c.delta));
    };

    if (!c.result) {
        EXPECT_EQ(stop([&] { adjust(); }), con::msg::IllegalFunctionCall);
    } else {
        save::SumBytes s = adjust();
        auto [most, middle, least] = *c.result;
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((std::array<int, 3>{s.most, s.middle, s.least}),
                  (std::array<int, 3>{most, middle, least}));
    }
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(on_disk(), before);
    // Read least, middle, most, and only from the PrimaryCopy.
    auto reads = w.files.of(savetest::Op::Read);
    ASSERT_EQ(reads.size(), 3u);
    // File offsets count from 0 and positions from 1, hence the + 1.
    EXPECT_EQ(reads[0].offset + 1, at(1855));
    EXPECT_EQ(reads[1].offset + 1, at(1853));
    EXPECT_EQ(reads[2].offset + 1, at(1851));
}

// A carry: 250 + 18 = 268 gives 0, 1, 12. A borrow: 65541 - 6 = 65535 gives 0, 255, 255.
INSTANTIATE_TEST_SUITE_P(, SlotSum,
                         ::testing::Values(SumCase{1, 0, 0, 250, 18, {{0, 1, 12}}},
                                           SumCase{1, 0, 255, 255, 1, {{1, 0, 0}}},
                                           SumCase{1, 1, 0, 5, -6, {{0, 255, 255}}},
                                           SumCase{4, 0, 0, 0, -1, std::nullopt},
                                           SumCase{1, 255, 255, 250, 6, std::nullopt},
                                           SumCase{3, 0, 7, 9, 0, {{0, 7, 9}}}, // no change
                                           SumCase{2, 5, 0, 0, -255, {{4, 255, 1}}},
                                           SumCase{4, 0, 0, 255, 256, {{0, 1, 255}}}),
                         [](const ::testing::TestParamInfo<SumCase>& tp) {
                             const SumCase& c = tp.param;
                             // Test names allow no minus sign, so the sign is spelled out.
                             return "Slot" + std::to_string(c.slot) +
                                    (c.delta < 0 ? "Minus" : "Plus") +
                                    std::to_string(c.delta < 0 ? -c.delta : c.delta) +
                                    (c.result ? "" : "OutOfRange");
                         });

} // namespace
