/*
 * Builds save images in memory, checks their sums, and moves them to and from disk. Positions are
 * 1-based throughout and come from position(), so code that indexes the vector subtracts one.
 * make_save_image fills a slot's primary copy, stores its sum and then duplicates it into the
 * mirror, and that order is what makes both copies agree. Readers go through byte_at, which lets
 * them work on short images.
 */
#include "mksave_lib.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mksave {

namespace {

// A small generator whose output does not depend on the standard library's version.
class Filler {
  public:
    explicit Filler(std::uint32_t seed) : state_(seed ^ 0x9E3779B9u) {
        // A zero state would stay zero through every shift and xor, giving only zero bytes; the
        // seed 0x9E3779B9 would cause it.
        if (state_ == 0) state_ = 1;
    }
    std::uint8_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

  private:
    std::uint32_t state_;
};

int copy_offset(Copy copy) {
    return copy == Copy::Mirror ? MirrorDistance : 0;
}

void check_slot(int slot) {
    if (slot < 1 || slot > Slots) throw std::invalid_argument("slot must be 1-4");
}

} // namespace

// Slot 2, relative 85 (entry 3), mirror: 2048 + 8192 + 85 = 10325. Only the slot is checked, not
// the relative part.
int position(int slot, int relative, Copy copy) {
    check_slot(slot);
    return (slot - 1) * SlotSize + copy_offset(copy) + relative;
}
int count_position(int slot, Copy copy) {
    return position(slot, CountAt, copy);
}
int entry_position(int slot, int k, Copy copy) {
    return position(slot, CountAt + 2 * k, copy);
}

std::uint8_t byte_at(const std::vector<std::uint8_t>& image, int pos) {
    return pos >= 1 && static_cast<std::size_t>(pos) <= image.size() ? image[pos - 1] : 0;
}

std::uint32_t stored_sum(const std::vector<std::uint8_t>& image, int slot, Copy copy) {
    int at = position(slot, SumMostAt, copy);
    // The three sum bytes sit two positions apart, most significant first: 1, 2, 3 read as 65536 +
    // 512 + 3 = 66051.
    return static_cast<std::uint32_t>(byte_at(image, at)) << 16 |
           static_cast<std::uint32_t>(byte_at(image, at + 2)) << 8 | byte_at(image, at + 4);
}

std::uint32_t computed_sum(const std::vector<std::uint8_t>& image, int slot, Copy copy) {
    std::uint32_t sum = 0;
    // The span ends just before the first sum byte, so storing a sum does not change the computed
    // one. The largest sum, 1850 * 255 = 471750, fits in three bytes.
    for (int rel = 1; rel <= SumSpan; ++rel) sum += byte_at(image, position(slot, rel, copy));
    return sum;
}

void set_stored_sum(std::vector<std::uint8_t>& image, int slot, Copy copy, std::uint32_t sum) {
    int at = position(slot, SumMostAt, copy);
    // The last sum byte is at position at + 4, index at + 3, so the image must hold at least at +
    // 4 bytes.
    if (image.size() < static_cast<std::size_t>(at + 4)) image.resize(at + 4);
    image[at - 1] = static_cast<std::uint8_t>(sum >> 16);
    image[at + 1] = static_cast<std::uint8_t>(sum >> 8);
    image[at + 3] = static_cast<std::uint8_t>(sum);
}

bool copy_consistent(const std::vector<std::uint8_t>& image, int slot, Copy copy) {
    return stored_sum(image, slot, copy) == computed_sum(image, slot, copy);
}

bool slot_consistent(const std::vector<std::uint8_t>& image, int slot) {
    if (!copy_consistent(image, slot, Copy::Primary) || !copy_consistent(image, slot, Copy::Mirror))
        return false;
    // Matching sums do not prove equal copies, since swapped bytes add up the same and bytes past
    // the span are not summed.
    for (int rel = 1; rel <= SlotSize; ++rel)
        if (byte_at(image, position(slot, rel)) !=
            byte_at(image, position(slot, rel, Copy::Mirror)))
            return false;
    return true;
}

std::vector<std::uint8_t> make_save_image(const std::array<SlotSpec, Slots>& slots,
                                          std::uint32_t seed) {
    std::vector<std::uint8_t> image(ImageSize);
    Filler filler(seed);
    for (int slot = 1; slot <= Slots; ++slot) {
        const SlotSpec& wanted = slots[slot - 1];
        if (wanted.entries.size() + wanted.stale.size() > MaxEntries)
            throw std::invalid_argument("more than 16 entries in a slot");
        int count = wanted.count.value_or(static_cast<int>(wanted.entries.size()));
        if (count < 0 || count > 255) throw std::invalid_argument("count must be 0-255");

        auto at = [&](int rel) -> std::uint8_t& { return image[position(slot, rel) - 1]; };
        // Filler is drawn even for bytes overwritten below, so changing one slot's inventory does
        // not shift the filler of later slots.
        for (int rel = 1; rel <= SlotSize; ++rel) at(rel) = filler.next();
        // Entries that hold nothing are 0, as a game leaves them.
        for (int k = 1; k <= MaxEntries; ++k) at(CountAt + 2 * k) = 0;
        at(CountAt) = static_cast<std::uint8_t>(count);
        // k runs on through both loops: entries {17, 20} and stale {9} go to 81, 83 and 85, with a
        // default count of 2.
        int k = 1;
        for (auto code : wanted.entries) at(CountAt + 2 * k++) = code;
        for (auto code : wanted.stale) at(CountAt + 2 * k++) = code;
        // Must follow the inventory writes, which it sums, and precede the mirroring, which copies
        // the sum bytes too.
        set_stored_sum(image, slot, Copy::Primary, computed_sum(image, slot, Copy::Primary));
        for (int rel = 1; rel <= SlotSize; ++rel)
            image[position(slot, rel, Copy::Mirror) - 1] = at(rel);
    }
    return image;
}

bool write_save_file(const std::string& path, const std::vector<std::uint8_t>& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffer, so a late write failure shows in the stream state returned next.
    out.close();
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> read_save_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Inventory inventory_of(const std::vector<std::uint8_t>& image, int slot) {
    Inventory inv;
    inv.count = byte_at(image, count_position(slot));
    // A stored count of 200 is kept in inv.count, but only 16 codes are read.
    for (int k = 1; k <= inv.count && k <= MaxEntries; ++k)
        inv.codes.push_back(byte_at(image, entry_position(slot, k)));
    return inv;
}

std::array<SlotSpec, Slots> demo_slots() {
    std::array<SlotSpec, Slots> s;
    // 145 is 17 with bit 7 set, and the 0 is an empty entry that still counts, making 8. s[2] is
    // left untouched, so slot 3 gets count 0.
    s[0].entries = {17, 20, 145, 1, 92, 63, 0, 125};
    for (int k = 0; k < MaxEntries; ++k) s[1].entries.push_back(static_cast<std::uint8_t>(86 + k));
    s[3].entries = {18, 24, 255};
    return s;
}

std::array<SlotSpec, Slots> varied_slots(std::uint32_t seed) {
    // Scrambling the seed, with wraparound, keeps these picks from repeating the filler stream:
    // seed 1 becomes 2654435768.
    Filler pick(seed * 2654435761u + 7);
    std::array<SlotSpec, Slots> s;
    for (auto& slot : s) {
        // The remainder by 17 gives 0 to 16, so a slot may be empty or full; a drawn 40 gives 6.
        int count = pick.next() % (MaxEntries + 1);
        for (int k = 0; k < count; ++k) slot.entries.push_back(pick.next());
    }
    return s;
}

} // namespace mksave
