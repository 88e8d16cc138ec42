// Synthetic save files for the demo and the tests: four slots, each stored twice, with
// chosen inventories and a slot sum that can be checked against the slot's bytes.
//
// The slot sum of a copy is the sum of the copy's bytes at slot-relative positions
// 1..SumSpan (the count and the 16 entries among them); every byte that is not an inventory
// byte or a sum byte is filler from a seeded generator. An edit that moves the sum by what it
// changes in the inventory bytes therefore keeps each copy consistent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mksave {

// The file format, written out here independently of the editor's own description of it.
constexpr int Slots = 4;
constexpr int SlotSize = 2048;
constexpr int MirrorDistance = 8192;
constexpr int CountAt = 79; // slot-relative, 1-based; entry k at CountAt + 2k
constexpr int MaxEntries = 16;
constexpr int SumMostAt = 1851; // then middle at 1853, least at 1855
constexpr int SumSpan = 1850;
constexpr std::size_t ImageSize = 2 * MirrorDistance; // 16384: all four slots, both copies

enum class Copy { Primary, Mirror };

struct SlotSpec {
    std::vector<std::uint8_t> entries; // codes of entries 1.. (up to 16)
    std::optional<int> count;          // the count byte; entries.size() when not set
    std::vector<std::uint8_t> stale;   // codes left in the entries after `entries`
};

inline SlotSpec holding(std::vector<std::uint8_t> entries, std::optional<int> count = {},
                        std::vector<std::uint8_t> stale = {}) {
    return {std::move(entries), count, std::move(stale)};
}

// 1-based file position of a slot-relative position.
int position(int slot, int relative, Copy copy = Copy::Primary);
int count_position(int slot, Copy copy = Copy::Primary);
int entry_position(int slot, int k, Copy copy = Copy::Primary);

// Throws std::invalid_argument for more than 16 entries and stale codes together, or a count
// outside 0-255.
std::vector<std::uint8_t> make_save_image(const std::array<SlotSpec, Slots>& slots,
                                          std::uint32_t seed);
// Writes the image, replacing any file of that name; false when it cannot.
bool write_save_file(const std::string& path, const std::vector<std::uint8_t>& image);
// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_save_file(const std::string& path);

// The byte at a 1-based position; 0 past the end (as the editor reads it).
std::uint8_t byte_at(const std::vector<std::uint8_t>& image, int position);
// The sum the copy stores in its three sum bytes, and the sum of its bytes.
std::uint32_t stored_sum(const std::vector<std::uint8_t>& image, int slot, Copy copy);
std::uint32_t computed_sum(const std::vector<std::uint8_t>& image, int slot, Copy copy);
void set_stored_sum(std::vector<std::uint8_t>& image, int slot, Copy copy, std::uint32_t sum);
// The stored sum equals the computed one.
bool copy_consistent(const std::vector<std::uint8_t>& image, int slot, Copy copy);
// Both copies consistent and equal byte for byte over the slot.
bool slot_consistent(const std::vector<std::uint8_t>& image, int slot);

// The count and the listed codes of a slot's primary copy.
struct Inventory {
    int count = 0;
    std::vector<std::uint8_t> codes; // entries 1..min(count, 16)
};
Inventory inventory_of(const std::vector<std::uint8_t>& image, int slot);

// The sample slots for `make run`: several items (one with bit 7 set), a full pack, an
// empty slot and a few items.
std::array<SlotSpec, Slots> demo_slots();
// Varied inventories derived from the seed.
std::array<SlotSpec, Slots> varied_slots(std::uint32_t seed);

} // namespace mksave
