// Where a slot's count, entries and sum lie in a save file. All slot arithmetic is 16-bit,
// widened with its sign to a file position.
#pragma once

#include <cstdint>

#include "save/save_file.hpp"

namespace save {

constexpr int SlotCount = 4;
constexpr int MaxEntries = 16;

// The dialogue's arithmetic wraps in 16 bits.
inline std::int16_t wrap16(int v) {
    return static_cast<std::int16_t>(v);
}

std::int16_t slot_base_of(std::int16_t slot);
// Chooses the slot whose positions the layout gives from then on: its SlotBase, added to
// every slot-relative position, is slot_base_of(slot).
void choose_slot(std::int16_t slot);

Position count_position();
Position entry_position(std::int16_t k);
Position sum_most_position();
Position sum_middle_position();
Position sum_least_position();
// The same field in the MirrorCopy.
Position mirror(Position primary);
// The field in one copy or the other.
Position in_copy(Position primary, bool in_mirror);
// The chosen slot's bytes in its PrimaryCopy, from the count to the last sum byte: every
// position an edit reads or writes there. Its MirrorCopy is the same range moved by mirror().
PositionRange slot_range();
PositionRange mirror(PositionRange primary);

} // namespace save
