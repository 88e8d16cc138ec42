// After an edit that was cut short (the program killed, the power gone) the two copies of a
// slot differ. The next open works out from the order of an edit's writes which copy holds a
// whole state and makes the other equal to it, before anything of the slot is shown.
#pragma once

#include <array>
#include <cstdint>

#include "save/slot_layout.hpp"

namespace save {

// The bytes of one copy of a slot that the edits change.
struct SlotFields {
    std::uint8_t count = 0;
    std::array<std::uint8_t, MaxEntries> entries{};
    std::uint32_t sum = 0; // most << 16 | middle << 8 | least
    friend bool operator==(const SlotFields&, const SlotFields&) = default;
};

enum class Repair { Nothing, PrimaryFromMirror, MirrorFromPrimary };

// An edit writes the PrimaryCopy's sum (least, middle, most byte), count (an add) and entry,
// then the same in the MirrorCopy; a rollback takes back the MirrorCopy's, then the
// PrimaryCopy's, last first. So the copies can differ in two ways only: the PrimaryCopy holds
// the MirrorCopy's state plus some of an edit's writes but not its entry (the MirrorCopy is
// whole), or the PrimaryCopy holds the whole edit and the MirrorCopy the state before it plus
// some of its writes (the PrimaryCopy is whole). Nothing where the copies agree, where the
// difference fits neither way, or where it fits both and so cannot tell.
Repair repair_for(const SlotFields& primary, const SlotFields& mirror);

// Compares the chosen slot's copies and, where one is whole, makes the other equal to it,
// durably and under the edit's lock. Nothing on a device or a file opened for reading only.
void repair_slot();

} // namespace save
