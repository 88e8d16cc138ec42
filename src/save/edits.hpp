// The byte-level edits of a slot's inventory, with their checks. Every value of an edit is
// checked, and every byte it overwrites read, before its first byte is written; each copy's
// bytes are worked out from that copy's own. The writes go to the PrimaryCopy, then to the
// MirrorCopy, as a group that no blockable signal cuts; in each copy the count and the entry
// are made durable, then the sum. A failed write or sync puts the old bytes back in reverse,
// stopping at the first put-back that fails, before the report. So whatever ends the program
// (a kill, a power cut, a second failure), one copy is whole and the other holds a whole state
// plus the first writes of this edit or of its undo, which the next open can tell
// (slot_repair.hpp).
#pragma once

#include <cstdint>

#include "save/save_file.hpp"

namespace save {

// The lock of an edit: both copies of the chosen slot, exclusively. Another veroedit on this
// save waits until the edit is written, and this one until the other's is: what is read under
// it is what the writes build on.
SaveLock edit_lock();

// Whether an entry number can be changed: 1-16.
bool entry_storable(std::int16_t k);

// Whether an add may run for a count read at the last redraw.
bool pack_full(int count);

// Done; or refused, with nothing written: the pack is full after all (another program filled
// it meanwhile), or the item code does not fit in a byte (0-255).
enum class EditResult { Done, PackFull, BadCode };

// Adds code as a new last entry: sum, count and entry, in each copy in turn.
EditResult store_add(std::int16_t code);
// Replaces entry k's code (k entry_storable): sum, then the entry, in each copy in turn.
EditResult store_change(std::int16_t k, std::int16_t code);

} // namespace save
