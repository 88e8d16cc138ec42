// The repair's decision on any slot and any cut-short edit of it: a slot state, an add or a
// change, the copy it was cut in and how many of its writes (or of its undo's, which takes
// them back last first) were made. Whatever the open decides, both copies then hold the state
// before the edit or the state after it, never anything else.
#include <cstddef>
#include <cstdint>

#include "save/slot_repair.hpp"

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    save::SlotFields before;
    // Counts up to 16 mostly, and now and then a corrupt one above it.
    const std::uint8_t c = in.next();
    before.count = c < 240 ? c % 17 : c;
    for (auto& e : before.entries) e = in.next();
    before.sum = std::uint32_t{in.next()} << 16 | std::uint32_t{in.next()} << 8 | in.next();

    const std::uint8_t kind = in.next();
    const int code = in.next();
    const std::optional<save::CopyWrites> w =
        kind & 1 ? save::add_writes(before, code)
                 : save::change_writes(before, 1 + (kind >> 1) % 16, code);
    if (!w) return 0;
    const save::SlotFields after = save::with_writes(before, *w, w->size);
    const bool in_mirror = in.next() & 1;
    const std::size_t made = in.next() % (w->size + 1);
    const save::SlotFields cut = save::with_writes(before, *w, made);

    const save::SlotFields primary = in_mirror ? after : cut;
    const save::SlotFields mirror = in_mirror ? cut : before;
    const save::Repair r = save::repair_for(primary, mirror);
    if (primary == mirror && r != save::Repair::Nothing) __builtin_trap();
    const save::SlotFields* both = r == save::Repair::MirrorFromPrimary   ? &primary
                                   : r == save::Repair::PrimaryFromMirror ? &mirror
                                                                          : nullptr;
    if (both && *both != before && *both != after) __builtin_trap();
    return 0;
}
