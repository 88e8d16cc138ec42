#include "save/edits.hpp"

#include <vector>

#include "platform/platform.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save/slot_sum.hpp"

namespace save {

namespace {

// Said below the report when a failed edit could not be written back.
constexpr std::string_view NotUndone = "The edit could not be undone";

// One byte of the edit, at its PrimaryCopy position, with what both copies hold there now.
struct ByteChange {
    Position position;
    std::uint8_t value;
    std::uint8_t old_primary = 0;
    std::uint8_t old_mirror = 0;
};

// The PrimaryCopy's bytes of an edit in their order: sum least, middle, most, then the rest.
std::vector<ByteChange> sum_then(const SumBytes& sum, std::initializer_list<ByteChange> rest) {
    std::vector<ByteChange> changes;
    changes.reserve(3 + rest.size());
    changes.push_back({sum_least_position(), sum.least});
    changes.push_back({sum_middle_position(), sum.middle});
    changes.push_back({sum_most_position(), sum.most});
    changes.insert(changes.end(), rest);
    return changes;
}

// Every old byte the edit will overwrite, so that a failed write can be undone. Only the
// ones not read already: the edit read the PrimaryCopy's sum, count and entry itself. A device
// gives its next byte to every read and is never written back: nothing more is read there.
void read_old_bytes(std::vector<ByteChange>& changes, const SumValues& sum) {
    changes[0].old_primary = static_cast<std::uint8_t>(sum.least);
    changes[1].old_primary = static_cast<std::uint8_t>(sum.middle);
    changes[2].old_primary = static_cast<std::uint8_t>(sum.most);
    if (save_file_is_device()) return;
    for (ByteChange& c : changes) c.old_mirror = read_byte(mirror(c.position));
}

// Writes the edit so that one copy of the slot is whole at every moment: the PrimaryCopy's
// bytes, made durable, then the MirrorCopy's, made durable. A write that fails puts back the
// old bytes already overwritten, in both copies, and only then stops: the report stands for an
// edit that did not happen. A failed sync after both copies are written keeps its message.
void write_both_copies(const std::vector<ByteChange>& changes,
                       con::Where where = con::Where::here()) {
    reserve_save_range({slot_range().first, mirror(slot_range()).last}, where);
    plat::CriticalGroup group;
    struct Undo {
        Position position;
        std::uint8_t old;
    };
    std::vector<Undo> undo;
    undo.reserve(2 * changes.size());
    auto undo_and_stop = [&](con::RunError e) {
        bool undone = true;
        // A device takes bytes in sequence: writing old ones would only send more.
        if (!save_file_is_device()) {
            for (auto u = undo.rbegin(); u != undo.rend(); ++u)
                if (try_write_byte(u->position, u->old)) undone = false;
            if (try_sync_save_file()) undone = false;
        }
        fail_save_transfer(e, where, undone ? std::string_view{} : NotUndone);
    };
    for (bool to_mirror : {false, true}) {
        for (const ByteChange& c : changes) {
            Position at = to_mirror ? mirror(c.position) : c.position;
            // The failing byte too: a write that reported an error may still have stored it.
            undo.push_back({at, to_mirror ? c.old_mirror : c.old_primary});
            if (auto e = try_write_byte(at, c.value)) undo_and_stop(*e);
        }
        if (auto e = try_sync_save_file()) {
            if (!to_mirror) undo_and_stop(*e);
            fail_save_transfer(*e, where);
        }
    }
}

} // namespace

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
    // Another veroedit on this save waits until the edit is written, and this one until the
    // other's is: what is read here is what the writes build on.
    SaveLock lock({slot_range(), mirror(slot_range())}, SaveLock::Kind::Exclusive);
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
    std::uint8_t old_code = read_byte(entry);
    SumBytes sum = adjust_sum(old_sum, static_cast<std::int16_t>(code + 1 - old_code));
    std::vector<ByteChange> changes = sum_then(
        sum, {{count_position(), byte_to_char(new_count), static_cast<std::uint8_t>(old_count)},
              {entry, byte_to_char(code), old_code}});
    read_old_bytes(changes, old_sum);
    write_both_copies(changes);
    return EditResult::Done;
}

EditResult store_change(std::int16_t k, std::int16_t code) {
    if (!entry_storable(k)) return EditResult::BadEntry;
    if (!code_storable(code)) return EditResult::BadCode;
    SaveLock lock({slot_range(), mirror(slot_range())}, SaveLock::Kind::Exclusive);
    Position entry = entry_position(k);
    std::uint8_t old_code = read_byte(entry);
    SumValues old_sum = read_sum();
    SumBytes sum = adjust_sum(old_sum, static_cast<std::int16_t>(code - old_code));
    std::vector<ByteChange> changes = sum_then(sum, {{entry, byte_to_char(code), old_code}});
    read_old_bytes(changes, old_sum);
    write_both_copies(changes);
    return EditResult::Done;
}

} // namespace save
