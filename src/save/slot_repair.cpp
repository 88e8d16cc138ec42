#include "save/slot_repair.hpp"

#include <algorithm>
#include <vector>

#include "platform/platform.hpp"
#include "save/edits.hpp"
#include "save/save_file.hpp"

namespace save {

namespace {

constexpr std::int64_t SumLimit = std::int64_t{1} << 24;

std::uint8_t sum_byte(std::int64_t sum, int i) {
    return static_cast<std::uint8_t>(sum >> (8 * i) & 0xFF);
}

// Whether `cut` holds the first j of the three sum bytes (least first) of `to`, the others of
// `from`: a copy whose sum an edit from `from` to `to` has written j bytes of.
bool sum_cut(std::uint32_t cut, std::int64_t from, std::int64_t to, int j) {
    for (int i = 0; i < 3; ++i)
        if (sum_byte(cut, i) != sum_byte(i < j ? to : from, i)) return false;
    return true;
}

// A sum the edit would have made, or started from: out of 24 bits the edit stops before its
// first write.
bool in_range(std::int64_t sum) {
    return sum >= 0 && sum < SumLimit;
}

// The PrimaryCopy cut short: the MirrorCopy's state with the first j writes of an edit of it,
// before its entry. Tries every sum move an edit of that state can make: a change of any entry
// to any code, an add of any code after its count.
bool primary_cut(const SlotFields& p, const SlotFields& m) {
    if (p.entries != m.entries) return false;
    const bool can_add = !pack_full(m.count);
    const int next_old = can_add ? m.entries[m.count] : 0; // the byte an add would replace
    for (int delta = -255; delta <= 256; ++delta) {
        const std::int64_t to = std::int64_t{m.sum} + delta;
        if (!in_range(to)) continue;
        const bool by_change = std::any_of(m.entries.begin(), m.entries.end(), [&](int old) {
            return old + delta >= 0 && old + delta <= 255;
        });
        const int code = delta - 1 + next_old;
        const bool by_add = can_add && code >= 0 && code <= 255;
        if (!by_change && !by_add) continue;
        // Only the sum written: the count is as it was.
        if (p.count == m.count)
            for (int j = 1; j <= 3; ++j)
                if (sum_cut(p.sum, m.sum, to, j)) return true;
        // An add's sum and count written.
        if (by_add && p.count == m.count + 1 && p.sum == to) return true;
    }
    return false;
}

// The MirrorCopy cut short: the PrimaryCopy holds a whole edit, the MirrorCopy the state
// before it with the edit's first k writes, before its entry. That state's sum follows from
// the edit, which the entry that differs tells.
bool mirror_cut(const SlotFields& p, const SlotFields& m) {
    int differing = -1;
    for (int i = 0; i < MaxEntries; ++i) {
        if (p.entries[i] == m.entries[i]) continue;
        if (differing >= 0) return false;
        differing = i;
    }
    // A change (a change by the same code leaves both copies as they were).
    if (differing >= 0 && p.count == m.count) {
        const std::int64_t from =
            std::int64_t{p.sum} - (p.entries[differing] - m.entries[differing]);
        if (in_range(from))
            for (int k = 0; k <= 3; ++k)
                if (sum_cut(m.sum, from, p.sum, k)) return true;
    }
    // An add: its entry is the PrimaryCopy's last one.
    if (p.count < 1 || p.count > MaxEntries) return false;
    const int t = p.count - 1;
    if (differing >= 0 && differing != t) return false;
    const std::int64_t from = std::int64_t{p.sum} - (p.entries[t] + 1 - m.entries[t]);
    if (!in_range(from)) return false;
    if (m.count + 1 == p.count)
        for (int k = 0; k <= 3; ++k)
            if (sum_cut(m.sum, from, p.sum, k)) return true;
    // Its count written too.
    return m.count == p.count && m.sum == p.sum;
}

SlotFields read_fields(bool from_mirror) {
    SlotFields f;
    f.count = read_byte(in_copy(count_position(), from_mirror));
    for (int k = 1; k <= MaxEntries; ++k)
        f.entries[k - 1] =
            read_byte(in_copy(entry_position(static_cast<std::int16_t>(k)), from_mirror));
    f.sum = std::uint32_t{read_byte(in_copy(sum_most_position(), from_mirror))} << 16 |
            std::uint32_t{read_byte(in_copy(sum_middle_position(), from_mirror))} << 8 |
            read_byte(in_copy(sum_least_position(), from_mirror));
    return f;
}

struct FieldWrite {
    Position position; // in the PrimaryCopy
    std::uint8_t value;
};

// The fields where `cut` differs from `whole`, in the order an edit writes them.
std::vector<FieldWrite> differences(const SlotFields& whole, const SlotFields& cut) {
    std::vector<FieldWrite> w;
    const Position sum_at[] = {sum_least_position(), sum_middle_position(), sum_most_position()};
    for (int i = 0; i < 3; ++i)
        if (sum_byte(whole.sum, i) != sum_byte(cut.sum, i))
            w.push_back({sum_at[i], sum_byte(whole.sum, i)});
    if (whole.count != cut.count) w.push_back({count_position(), whole.count});
    for (int k = 1; k <= MaxEntries; ++k)
        if (whole.entries[k - 1] != cut.entries[k - 1])
            w.push_back({entry_position(static_cast<std::int16_t>(k)), whole.entries[k - 1]});
    return w;
}

} // namespace

Repair repair_for(const SlotFields& primary, const SlotFields& mirror) {
    if (primary == mirror) return Repair::Nothing;
    const bool primary_whole = mirror_cut(primary, mirror);
    const bool mirror_whole = primary_cut(primary, mirror);
    if (primary_whole == mirror_whole) return Repair::Nothing;
    return primary_whole ? Repair::MirrorFromPrimary : Repair::PrimaryFromMirror;
}

void repair_slot() {
    if (save_file_is_device() || save_file_read_only()) return;
    SaveLock lock = edit_lock();
    const SlotFields primary = read_fields(false);
    const SlotFields mirrored = read_fields(true);
    const Repair r = repair_for(primary, mirrored);
    if (r == Repair::Nothing) return;
    const bool to_mirror = r == Repair::MirrorFromPrimary;
    std::vector<FieldWrite> writes =
        to_mirror ? differences(primary, mirrored) : differences(mirrored, primary);
    // Cut short in turn, the copy is still one the next open can tell: the MirrorCopy goes on
    // with the edit's writes, the PrimaryCopy takes them back last first.
    if (!to_mirror) std::reverse(writes.begin(), writes.end());
    plat::CriticalGroup group;
    for (const FieldWrite& w : writes) write_byte(in_copy(w.position, to_mirror), w.value);
    sync_save_file();
}

} // namespace save
