#include <gtest/gtest.h>
#include <optional>

#include "save/slot_sum.hpp"
#include "save_edit_fixture.hpp"

namespace {

using mksave::Copy;
using savetest::Write;

struct SumCase {
    int slot;
    int most, middle, least;
    int delta;
    std::optional<std::array<int, 3>> result; // most, middle, least; none: the sum leaves 24 bits
};

class SlotSum : public savetest::SaveEditTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(SlotSum, AdjustsBothCopies) {
    const SumCase& c = GetParam();
    image = mksave::make_save_image({}, 3);
    set_sum(c.slot, Copy::Primary, c.most, c.middle, c.least);
    set_sum(c.slot, Copy::Mirror, 0x11, 0x22, 0x33); // overwritten, never read
    open_image(c.slot);
    const auto before = image;
    auto at = [&](int rel, Copy copy) { return mksave::position(c.slot, rel, copy); };

    if (!c.result) {
        EXPECT_EQ(stop([&] { save::update_slot_sum(static_cast<std::int16_t>(c.delta)); }),
                  con::msg::IllegalFunctionCall);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(on_disk(), before);
        return;
    }
    save::update_slot_sum(static_cast<std::int16_t>(c.delta));
    auto [most, middle, least] = *c.result;
    const std::vector<Write> expected = {
        {at(1855, Copy::Primary), least}, {at(1853, Copy::Primary), middle},
        {at(1851, Copy::Primary), most},  {at(1855, Copy::Mirror), least},
        {at(1853, Copy::Mirror), middle}, {at(1851, Copy::Mirror), most},
    };
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(on_disk(), with(before, expected));
    // Read least, middle, most, and only from the PrimaryCopy.
    auto reads = w.files.of(savetest::Op::Pread);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].offset + 1, at(1855, Copy::Primary));
    EXPECT_EQ(reads[1].offset + 1, at(1853, Copy::Primary));
    EXPECT_EQ(reads[2].offset + 1, at(1851, Copy::Primary));
}

INSTANTIATE_TEST_SUITE_P(
    , SlotSum,
    ::testing::Values(
        SumCase{1, 0, 0, 250, 18, {{0, 1, 12}}}, SumCase{1, 0, 255, 255, 1, {{1, 0, 0}}},
        SumCase{1, 1, 0, 5, -6, {{0, 255, 255}}}, SumCase{4, 0, 0, 0, -1, std::nullopt},
        SumCase{1, 255, 255, 250, 6, std::nullopt},
        SumCase{3, 0, 7, 9, 0, {{0, 7, 9}}}, // the mirror catches up
        SumCase{2, 5, 0, 0, -255, {{4, 255, 1}}}, SumCase{4, 0, 0, 255, 256, {{0, 1, 255}}}),
    [](const ::testing::TestParamInfo<SumCase>& tp) {
        const SumCase& c = tp.param;
        return "Slot" + std::to_string(c.slot) + (c.delta < 0 ? "Minus" : "Plus") +
               std::to_string(c.delta < 0 ? -c.delta : c.delta) + (c.result ? "" : "OutOfRange");
    });

} // namespace
