#include "save/slot_layout.hpp"

#include "save/save_file_state.hpp"

namespace save {

namespace {

constexpr std::int16_t SlotSpacing = 2048;
constexpr std::int16_t MirrorDistance = 8192;
constexpr std::int16_t CountOffset = 79;
constexpr std::int16_t SumMostOffset = 1851;
constexpr std::int16_t SumMiddleOffset = 1853;
constexpr std::int16_t SumLeastOffset = 1855;

// Slot arithmetic wraps in 16 bits like the rest of the dialogue's numbers; the result is
// then widened with its sign, so an overflow arrives as a negative position and is refused.
Position slot_relative(int offset) {
    return wrap16(detail::state().slot_base + offset);
}

} // namespace

void choose_slot(std::int16_t slot) {
    detail::state().slot_base = slot_base_of(slot);
}

std::int16_t slot_base_of(std::int16_t slot) {
    return wrap16(wrap16(slot - 1) * SlotSpacing);
}

Position count_position() {
    return slot_relative(CountOffset);
}

Position entry_position(std::int16_t k) {
    return wrap16(wrap16(detail::state().slot_base + CountOffset) + wrap16(2 * k));
}

Position sum_most_position() {
    return slot_relative(SumMostOffset);
}
Position sum_middle_position() {
    return slot_relative(SumMiddleOffset);
}
Position sum_least_position() {
    return slot_relative(SumLeastOffset);
}

Position mirror(Position primary) {
    return wrap16(wrap16(primary) + MirrorDistance);
}

Position in_copy(Position primary, bool in_mirror) {
    return in_mirror ? mirror(primary) : primary;
}

PositionRange slot_range() {
    return {count_position(), sum_least_position()};
}

PositionRange mirror(PositionRange primary) {
    return {mirror(primary.first), mirror(primary.last)};
}

} // namespace save
