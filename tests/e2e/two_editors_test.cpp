// Two veroedit runs editing the same slot of one save at the same time: their edits take
// turns, so the slot ends as if one had run after the other.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

const std::string SaveName = "shared.gsv";

// Changes of entries 1-4 to codes that differ between the two runs, with a few adds.
std::string script(int seed, int edits) {
    std::string s = SaveName + "\n1\n";
    for (int i = 0; i < edits; ++i) {
        if (i % 50 == 0) {
            s += "a\nd\n" + std::to_string((seed + i) % 256) + "\n";
            continue;
        }
        s += "c\n" + std::to_string(1 + i % 4) + "\nd\n" +
             std::to_string((seed * 7 + i * 13) % 256) + "\n";
    }
    return s + "q\n";
}

TEST(TwoEditors, EditingOneSlotTogetherKeepItConsistent) {
    TempDir dir;
    auto slots = mksave::varied_slots(8);
    slots[0] = mksave::holding({1, 2, 3, 4});
    const auto image = mksave::make_save_image(slots, 12);
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), image));

    constexpr int Edits = 300;
    RunResult first, second;
    std::thread other([&] { second = run_veroedit_redirected(dir, script(2, Edits)); });
    first = run_veroedit_redirected(dir, script(1, Edits));
    other.join();
    for (const RunResult* r : {&first, &second}) {
        ASSERT_EQ(r->status, (ExitStatus{true, 0})) << *r;
        EXPECT_EQ(r->out.find(" in module "), std::string::npos) << *r;
    }

    const auto after = mksave::read_save_file(dir.file(SaveName));
    EXPECT_TRUE(mksave::slot_consistent(after, 1));
    // Every add of both runs is there: each read the count the other had left.
    EXPECT_EQ(mksave::inventory_of(after, 1).count, 4 + 2 * (Edits / 50));
    for (int slot = 2; slot <= mksave::Slots; ++slot)
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror})
            for (int rel = 1; rel <= mksave::SlotSize; ++rel) {
                const int at = mksave::position(slot, rel, copy);
                ASSERT_EQ(mksave::byte_at(after, at), mksave::byte_at(image, at))
                    << "slot " << slot << " changed at " << at;
            }
}

} // namespace
} // namespace e2e
