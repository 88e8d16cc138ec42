#include "save/edits.hpp"

#include <array>
#include <optional>

#include "platform/platform.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save/slot_sum.hpp"

namespace save {

namespace {

// Said below the report when a failed edit could not be written back.
constexpr std::string_view NotUndone = "The edit could not be undone";
// Said below the report when both copies were written but the last sync failed.
constexpr std::string_view MayNotBeOnDisk = "The edit was written but may not be on the disk";

// One byte of the edit in one copy: where, what it becomes, what it held.
struct ByteChange {
    Position position = 1;
    std::uint8_t value = 0;
    std::uint8_t old = 0;
    bool past_end = false; // beyond the file's end before the edit
};

// One copy's bytes in the order they are written: the count (an add only) and the entry, made
// durable, then the sum's most, middle and least byte. The count and the entry share one
// sector of the disk and the sum bytes another; a power cut may keep any of the sectors
// written since the last sync, so the sync between them leaves the copy, whatever the cut
// keeps, with its old state plus the first of these bytes. Count and entry go first because a
// disk mostly writes a page's sectors in ascending order: a save that an earlier version left
// torn by a power cut most likely holds them without their sum, which is this order's own cut.
// The sum's least byte goes last because it moves with nearly every edit, so a copy cut just
// before it does not look whole.
struct CopyChanges {
    std::array<ByteChange, 5> bytes{};
    std::size_t size = 0;
    std::size_t inventory = 0; // the count and entry bytes at the front, made durable first
    void add(ByteChange c) { bytes[size++] = c; }
};

struct Edit {
    CopyChanges copies[2]; // the PrimaryCopy's, then the MirrorCopy's
    // The file's length before the edit, where the edit makes it grow: a rollback cuts it back.
    std::optional<std::int64_t> old_length;
};

ByteChange read_old(Position at) {
    std::optional<std::uint8_t> b = read_stored_byte(at);
    return {at, 0, b.value_or(0), !b};
}

struct OldSum {
    ByteChange least, middle, most;
    SumValues values() const { return {least.old, middle.old, most.old}; }
};

// Read least first, as the sum has always been read.
OldSum read_old_sum(bool to_mirror) {
    OldSum s;
    s.least = read_old(in_copy(sum_least_position(), to_mirror));
    s.middle = read_old(in_copy(sum_middle_position(), to_mirror));
    s.most = read_old(in_copy(sum_most_position(), to_mirror));
    return s;
}

void add_sum(CopyChanges& c, OldSum old, SumBytes sum) {
    old.least.value = sum.least;
    old.middle.value = sum.middle;
    old.most.value = sum.most;
    c.add(old.most);
    c.add(old.middle);
    c.add(old.least);
}

// Each copy is adjusted from its own bytes, so that a copy that is whole stays whole whatever
// the other holds. Where the copies agree, as they do unless an edit was cut short, both get
// the same bytes.
std::optional<CopyChanges> plan_add(std::int16_t code, bool to_mirror) {
    OldSum old_sum = read_old_sum(to_mirror);
    // The count as the file holds it now, not as the screen showed it.
    ByteChange count = read_old(in_copy(count_position(), to_mirror));
    if (pack_full(count.old)) return std::nullopt;
    auto new_count = static_cast<std::int16_t>(count.old + 1);
    // The new entry's byte may hold a stale code from an earlier, longer inventory: the sum
    // moves by what the byte really changes by, not by the code alone.
    ByteChange entry = read_old(in_copy(entry_position(new_count), to_mirror));
    const SumBytes sum =
        adjust_sum(old_sum.values(), static_cast<std::int16_t>(code + 1 - entry.old));
    count.value = byte_to_char(new_count);
    entry.value = byte_to_char(code);
    CopyChanges c;
    c.add(count);
    c.add(entry);
    c.inventory = c.size;
    add_sum(c, old_sum, sum);
    return c;
}

CopyChanges plan_change(std::int16_t k, std::int16_t code, bool to_mirror) {
    ByteChange entry = read_old(in_copy(entry_position(k), to_mirror));
    OldSum old_sum = read_old_sum(to_mirror);
    const SumBytes sum = adjust_sum(old_sum.values(), static_cast<std::int16_t>(code - entry.old));
    entry.value = byte_to_char(code);
    CopyChanges c;
    c.add(entry);
    c.inventory = c.size;
    add_sum(c, old_sum, sum);
    return c;
}

// A device gives its next byte to every read and is never written back: its MirrorCopy gets
// the PrimaryCopy's bytes, with nothing more read.
CopyChanges device_mirror(const CopyChanges& primary) {
    CopyChanges m = primary;
    for (std::size_t i = 0; i < m.size; ++i) m.bytes[i].position = mirror(m.bytes[i].position);
    return m;
}

void note_growth(Edit& e) {
    for (const CopyChanges& c : e.copies)
        for (std::size_t i = 0; i < c.size; ++i)
            if (c.bytes[i].past_end) {
                e.old_length = save_file_length();
                return;
            }
}

// Puts back what the edit stored (stored[c] bytes of copy c, a prefix of its writes) as the
// way forward in reverse: the MirrorCopy's bytes, last first, then the PrimaryCopy's, each
// group made durable before the one written before it is touched. It stops at the first
// put-back or sync that fails, so the file still holds the state before the edit plus a prefix
// of its writes, which the next open can finish or take back. A byte that lay past the file's
// end is put back as the 0 it read as; only once everything is back is the file cut to the
// length it had. False when it stopped.
bool put_back(const Edit& e, const std::size_t (&stored)[2]) {
    // A device takes bytes in sequence: writing old ones would only send more.
    if (save_file_is_device()) return true;
    for (int c : {1, 0}) {
        if (stored[c] == 0) continue;
        for (std::size_t i = stored[c]; i-- > 0;) {
            const std::size_t group = e.copies[c].inventory;
            if (i + 1 == group && stored[c] > group && try_sync_save_file()) return false;
            const ByteChange& b = e.copies[c].bytes[i];
            if (try_write_byte(b.position, b.old)) return false;
        }
        if (try_sync_save_file()) return false;
    }
    if (!e.old_length) return true;
    return !try_set_save_file_length(*e.old_length) && !try_sync_save_file();
}

// Writes the PrimaryCopy's bytes, made durable, then the MirrorCopy's, made durable, as a group
// that no blockable signal cuts; in each copy the count and the entry are made durable before
// the sum. A write or sync that fails puts back what was stored and only then stops: the report
// stands for an edit that did not happen. A failed sync after both copies are written keeps its
// message and says that the edit was written.
void write_both_copies(const Edit& e, con::Where where = con::Where::here()) {
    reserve_save_range({slot_range().first, mirror(slot_range()).last}, where);
    plat::CriticalGroup group;
    std::size_t stored[2] = {0, 0};
    auto undo_and_stop = [&](con::RunError error) {
        bool undone = put_back(e, stored);
        fail_save_transfer(error, where, undone ? std::string_view{} : NotUndone);
    };
    // A save too short for the slot's MirrorCopy is first made long enough, durably: then both
    // copies' fields are in the file at every moment of the edit and its undo, and the next
    // open can tell each state they leave (past the end there is nothing to tell by).
    if (e.old_length && !save_file_is_device()) {
        if (auto error = try_set_save_file_length(mirror(slot_range()).last)) undo_and_stop(*error);
        if (auto error = try_sync_save_file()) undo_and_stop(*error);
    }
    for (int c : {0, 1}) {
        const CopyChanges& copy = e.copies[c];
        for (std::size_t i = 0; i < copy.size; ++i) {
            if (i == copy.inventory)
                if (auto error = try_sync_save_file()) undo_and_stop(*error);
            // A one-byte write that failed stored nothing: it has nothing to put back.
            if (auto error = try_write_byte(copy.bytes[i].position, copy.bytes[i].value))
                undo_and_stop(*error);
            ++stored[c];
        }
        if (auto error = try_sync_save_file()) {
            if (c == 0) undo_and_stop(*error);
            fail_save_transfer(*error, where, MayNotBeOnDisk);
        }
    }
}

bool code_storable(std::int16_t code) {
    return code >= 0 && code <= 255;
}

} // namespace

SaveLock edit_lock() {
    return SaveLock({slot_range(), mirror(slot_range())}, SaveLock::Kind::Exclusive);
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
    SaveLock lock = edit_lock();
    require_still_named();
    // Everything is read and checked before the first write: the PrimaryCopy's sum, count and
    // entry in the order they have always been read, then the MirrorCopy's.
    Edit e;
    std::optional<CopyChanges> primary = plan_add(code, false);
    if (!primary) return EditResult::PackFull;
    e.copies[0] = *primary;
    if (save_file_is_device()) {
        e.copies[1] = device_mirror(*primary);
    } else {
        std::optional<CopyChanges> m = plan_add(code, true);
        if (!m) return EditResult::PackFull;
        e.copies[1] = *m;
    }
    note_growth(e);
    write_both_copies(e);
    return EditResult::Done;
}

EditResult store_change(std::int16_t k, std::int16_t code) {
    if (!code_storable(code)) return EditResult::BadCode;
    SaveLock lock = edit_lock();
    require_still_named();
    Edit e;
    e.copies[0] = plan_change(k, code, false);
    e.copies[1] = save_file_is_device() ? device_mirror(e.copies[0]) : plan_change(k, code, true);
    note_growth(e);
    write_both_copies(e);
    return EditResult::Done;
}

} // namespace save
