// The byte-level edits of a slot's inventory, with their checks. Every value of an edit is
// checked before its first byte is written, and the writes of one edit form a group that a
// terminating signal cannot cut.
#pragma once

#include <cstdint>

namespace save {

// Whether an answer can be stored: item codes 0-255, entry numbers 1-16.
bool code_storable(std::int16_t code);
bool entry_storable(std::int16_t k);

// Whether an add may run for a count read at the last redraw.
bool pack_full(int count);

enum class EditResult { Done, PackFull, BadCode, BadEntry };

// Adds code as a new last entry: sum, count and entry in both copies, then made durable.
EditResult store_add(std::int16_t code);
// Replaces entry k's code: sum, then the entry in both copies, then made durable.
EditResult store_change(std::int16_t k, std::int16_t code);

} // namespace save
