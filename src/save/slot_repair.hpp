// After an edit that was cut short (the program killed, the power gone, a second failure in
// its undo) the two copies of a slot differ. The next open repairs the slot only where it can
// prove what happened: where the difference is one that a single edit of this program, cut
// short, leaves behind, and only one history fits. Everything else is left as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "save/slot_layout.hpp"

namespace save {

// The bytes of one copy of a slot that the edits change.
struct SlotFields {
    std::uint8_t count = 0;
    std::array<std::uint8_t, MaxEntries> entries{};
    std::uint32_t sum = 0; // most << 16 | middle << 8 | least
    friend bool operator==(const SlotFields&, const SlotFields&) = default;
};

// One copy's writes of an edit, in the order edits.cpp makes them: the count (an add only) and
// the entry, made durable before the rest, then the sum's least, middle and most byte. Until
// the last of them, the copy holds its old state plus the first few.
struct CopyWrite {
    enum class Field : std::uint8_t { SumLeast, SumMiddle, SumMost, Count, Entry };
    Field field = Field::SumLeast;
    std::uint8_t entry = 0; // 1-16, for Field::Entry
    std::uint8_t value = 0;
};
struct CopyWrites {
    std::array<CopyWrite, 5> writes{};
    std::size_t size = 0;
};

// What an add of `code` or a change of entry k to `code` writes into a copy that holds
// `from`; nothing where the edit refuses (a full pack, a sum that leaves 24 bits).
std::optional<CopyWrites> add_writes(const SlotFields& from, int code);
std::optional<CopyWrites> change_writes(const SlotFields& from, int k, int code);
// `from` with the first n of the writes made.
SlotFields with_writes(SlotFields from, const CopyWrites& w, std::size_t n);

enum class Repair { Nothing, PrimaryFromMirror, MirrorFromPrimary };

// An edit writes the PrimaryCopy (made durable), then the MirrorCopy; its undo takes the
// MirrorCopy's writes back, then the PrimaryCopy's, last first, and stops at its first
// failure. Within a copy the count and the entry are made durable before the sum, so a power
// cut leaves no other states than a kill does. So where the copies differ, either the
// MirrorCopy is whole and the PrimaryCopy holds it plus the first writes of an edit of it, or
// the PrimaryCopy is whole, the state after an edit, and the MirrorCopy holds the state before
// that edit plus its first writes. The repair makes the other copy equal to the whole one.
// Nothing where the copies agree, where no such history fits, or where both kinds fit.
Repair repair_for(const SlotFields& primary, const SlotFields& mirror);

// Compares the chosen slot's copies under a shared lock and, only where they differ, takes the
// edit's lock, compares again and repairs what repair_for proves, durably. Nothing on a device,
// a file opened for reading only, or a file too short to hold the slot's MirrorCopy.
void repair_slot();

} // namespace save
