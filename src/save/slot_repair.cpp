#include "save/slot_repair.hpp"

#include <algorithm>
#include <vector>

#include "platform/platform.hpp"
#include "save/edits.hpp"
#include "save/save_file.hpp"

namespace save {

namespace {

using Field = CopyWrite::Field;

constexpr std::int64_t SumLimit = std::int64_t{1} << 24;

std::uint8_t sum_byte(std::int64_t sum, int i) {
    return static_cast<std::uint8_t>(sum >> (8 * i) & 0xFF);
}

bool code_fits(int code) {
    return code >= 0 && code <= 255;
}

// Appends the sum moved by delta, most significant byte first: false where it leaves 24 bits,
// and the edit stops before its first write.
bool add_sum_writes(CopyWrites& w, const SlotFields& from, int delta) {
    const std::int64_t to = std::int64_t{from.sum} + delta;
    if (to < 0 || to >= SumLimit) return false;
    for (int i = 0; i < 3; ++i) {
        const Field f = i == 0 ? Field::SumMost : i == 1 ? Field::SumMiddle : Field::SumLeast;
        w.writes[w.size + i] = {f, 0, sum_byte(to, 2 - i)};
    }
    w.size += 3;
    return true;
}

// Whether m holds a proper prefix of an edit of `whole`'s state: `whole` is the MirrorCopy,
// m the PrimaryCopy cut short.
bool cut_from(const SlotFields& whole, const SlotFields& m) {
    auto fits = [&](const std::optional<CopyWrites>& w) {
        if (!w) return false;
        for (std::size_t n = 1; n < w->size; ++n)
            if (with_writes(whole, *w, n) == m) return true;
        return false;
    };
    for (int code = 0; code <= 255; ++code) {
        if (fits(add_writes(whole, code))) return true;
        for (int k = 1; k <= MaxEntries; ++k)
            if (fits(change_writes(whole, k, code))) return true;
    }
    return false;
}

// Whether `whole` is the state after an edit and m the state before it plus a proper prefix
// of its writes: the PrimaryCopy whole, the MirrorCopy cut short. The edit's entry and code
// are `whole`'s; what the entry held before is any byte, and the state before follows.
bool cut_towards(const SlotFields& whole, const SlotFields& m) {
    auto fits = [&](const SlotFields& before, const std::optional<CopyWrites>& w) {
        if (!w || with_writes(before, *w, w->size) != whole) return false;
        for (std::size_t n = 0; n < w->size; ++n)
            if (with_writes(before, *w, n) == m) return true;
        return false;
    };
    for (int k = 1; k <= MaxEntries; ++k) {
        const int code = whole.entries[k - 1];
        const bool by_add = whole.count == k;
        for (int old = 0; old <= 255; ++old) {
            SlotFields before = whole;
            before.entries[k - 1] = static_cast<std::uint8_t>(old);
            const std::int64_t changed = std::int64_t{whole.sum} - (code - old);
            if (changed >= 0 && changed < SumLimit) {
                before.sum = static_cast<std::uint32_t>(changed);
                if (fits(before, change_writes(before, k, code))) return true;
            }
            const std::int64_t added = changed - 1;
            if (by_add && added >= 0 && added < SumLimit) {
                before.count = static_cast<std::uint8_t>(k - 1);
                before.sum = static_cast<std::uint32_t>(added);
                if (fits(before, add_writes(before, code))) return true;
            }
        }
    }
    return false;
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

// Both copies' fields lie inside the file: past its end a read gives 0, which tells nothing
// of what an edit wrote there.
bool slot_in_file() {
    return save_file_length() >= mirror(slot_range()).last;
}

struct Look {
    Repair repair = Repair::Nothing;
    SlotFields primary, mirror;
};

Look look_at_slot() {
    Look l;
    if (!slot_in_file()) return l;
    l.primary = read_fields(false);
    l.mirror = read_fields(true);
    l.repair = repair_for(l.primary, l.mirror);
    return l;
}

struct FieldWrite {
    Position position; // in the PrimaryCopy
    std::uint8_t value;
};

// The fields of one group where `cut` differs from `whole`, in the order an edit writes them:
// the count and the entries, or the sum's bytes, most significant first.
std::vector<FieldWrite> differences(const SlotFields& whole, const SlotFields& cut, bool sum) {
    std::vector<FieldWrite> w;
    if (sum) {
        const Position at[] = {sum_least_position(), sum_middle_position(), sum_most_position()};
        for (int i = 2; i >= 0; --i)
            if (sum_byte(whole.sum, i) != sum_byte(cut.sum, i))
                w.push_back({at[i], sum_byte(whole.sum, i)});
        return w;
    }
    if (whole.count != cut.count) w.push_back({count_position(), whole.count});
    for (int k = 1; k <= MaxEntries; ++k)
        if (whole.entries[k - 1] != cut.entries[k - 1])
            w.push_back({entry_position(static_cast<std::int16_t>(k)), whole.entries[k - 1]});
    return w;
}

void write_durably(std::vector<FieldWrite> writes, bool to_mirror, bool last_first) {
    if (writes.empty()) return;
    if (last_first) std::reverse(writes.begin(), writes.end());
    for (const FieldWrite& w : writes) write_byte(in_copy(w.position, to_mirror), w.value);
    sync_save_file();
}

} // namespace

std::optional<CopyWrites> add_writes(const SlotFields& from, int code) {
    if (!code_fits(code) || pack_full(from.count)) return std::nullopt;
    const int k = from.count + 1;
    CopyWrites w;
    w.writes[w.size++] = {Field::Count, 0, static_cast<std::uint8_t>(k)};
    w.writes[w.size++] = {Field::Entry, static_cast<std::uint8_t>(k),
                          static_cast<std::uint8_t>(code)};
    // The new entry's byte may hold a stale code: the sum moves by what the byte changes by.
    if (!add_sum_writes(w, from, code + 1 - from.entries[k - 1])) return std::nullopt;
    return w;
}

std::optional<CopyWrites> change_writes(const SlotFields& from, int k, int code) {
    if (!code_fits(code) || k < 1 || k > MaxEntries) return std::nullopt;
    CopyWrites w;
    w.writes[w.size++] = {Field::Entry, static_cast<std::uint8_t>(k),
                          static_cast<std::uint8_t>(code)};
    if (!add_sum_writes(w, from, code - from.entries[k - 1])) return std::nullopt;
    return w;
}

SlotFields with_writes(SlotFields f, const CopyWrites& w, std::size_t n) {
    for (std::size_t i = 0; i < n && i < w.size; ++i) {
        const CopyWrite& c = w.writes[i];
        const int shift = c.field == Field::SumLeast ? 0 : c.field == Field::SumMiddle ? 8 : 16;
        switch (c.field) {
        case Field::SumLeast:
        case Field::SumMiddle:
        case Field::SumMost:
            f.sum = (f.sum & ~(std::uint32_t{0xFF} << shift)) | std::uint32_t{c.value} << shift;
            break;
        case Field::Count: f.count = c.value; break;
        case Field::Entry: f.entries[c.entry - 1] = c.value; break;
        }
    }
    return f;
}

Repair repair_for(const SlotFields& primary, const SlotFields& mirror) {
    if (primary == mirror) return Repair::Nothing;
    const bool mirror_whole = cut_from(mirror, primary);
    const bool primary_whole = cut_towards(primary, mirror);
    if (primary_whole == mirror_whole) return Repair::Nothing;
    return primary_whole ? Repair::MirrorFromPrimary : Repair::PrimaryFromMirror;
}

void repair_slot() {
    if (save_file_is_device() || save_file_read_only()) return;
    // Looking takes no more than another reader may hold at the same time; only a repair that
    // can be proved takes the edit's lock, and then looks again.
    {
        SaveLock look({slot_range(), mirror(slot_range())}, SaveLock::Kind::Shared);
        if (look_at_slot().repair == Repair::Nothing) return;
    }
    SaveLock lock = edit_lock();
    const Look l = look_at_slot();
    if (l.repair == Repair::Nothing) return;
    plat::CriticalGroup group;
    // Each group of writes made durable before the next, as the edit's own: cut short in turn,
    // the repair leaves a state the next open still tells. The MirrorCopy goes on with the
    // edit's writes; the PrimaryCopy takes them back, last first.
    if (l.repair == Repair::MirrorFromPrimary) {
        write_durably(differences(l.primary, l.mirror, false), true, false);
        write_durably(differences(l.primary, l.mirror, true), true, false);
    } else {
        write_durably(differences(l.mirror, l.primary, true), false, true);
        write_durably(differences(l.mirror, l.primary, false), false, true);
    }
}

} // namespace save
