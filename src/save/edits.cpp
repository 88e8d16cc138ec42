#include "save/edits.hpp"

#include "platform/signals.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save/slot_sum.hpp"

namespace save {

bool code_storable(std::int16_t code) {
    return code >= 0 && code <= 255;
}
bool entry_storable(std::int16_t k) {
    return k >= 1 && k <= MaxEntries;
}
// Above 16 the slot is corrupt; an add there would write past the 16 entries.
bool pack_full(int count) {
    return count >= MaxEntries;
}

EditResult store_add(std::int16_t code) {
    if (!code_storable(code)) return EditResult::BadCode;
    // Read in the order the edit has always read (the sum, then the count), and all of it
    // before the first write, so that every value is checked first.
    SumValues old_sum = read_sum();
    // The count as the file holds it now, not as the screen showed it.
    int old_count = read_byte(count_position());
    if (pack_full(old_count)) return EditResult::PackFull;
    auto new_count = static_cast<std::int16_t>(old_count + 1);
    Position entry = entry_position(new_count);
    // The new entry's byte may hold a stale code from an earlier, longer inventory: the sum
    // moves by what the byte really changes by, not by the code alone.
    int old_code = read_byte(entry);
    SumBytes sum = adjust_sum(old_sum, static_cast<std::int16_t>(code + 1 - old_code));
    std::uint8_t count_byte = byte_to_char(new_count);
    std::uint8_t code_byte = byte_to_char(code);

    plat::HoldSignals hold;
    write_sum(sum);
    write_byte(count_position(), count_byte);
    write_byte(mirror(count_position()), count_byte);
    write_byte(entry, code_byte);
    write_byte(mirror(entry), code_byte);
    sync_save_file();
    return EditResult::Done;
}

EditResult store_change(std::int16_t k, std::int16_t code) {
    if (!entry_storable(k)) return EditResult::BadEntry;
    if (!code_storable(code)) return EditResult::BadCode;
    Position entry = entry_position(k);
    int old_code = read_byte(entry);
    SumBytes sum = adjusted_sum(static_cast<std::int16_t>(code - old_code));
    std::uint8_t code_byte = byte_to_char(code);

    plat::HoldSignals hold;
    write_sum(sum);
    write_byte(entry, code_byte);
    write_byte(mirror(entry), code_byte);
    sync_save_file();
    return EditResult::Done;
}

} // namespace save
