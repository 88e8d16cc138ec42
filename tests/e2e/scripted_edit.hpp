// One edit as a script types it, and what it makes of the save: worked out from the format
// alone, so that a test can tell a whole edit from a torn one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mksave_lib.hpp"

namespace e2e {

struct ScriptedEdit {
    bool add;
    int entry; // change only
    int code;
    // The answers at the command prompt and after; the last makes the program write.
    std::string lines() const {
        std::string k = add ? "a\nd\n" : "c\n" + std::to_string(entry) + "\nd\n";
        return k + std::to_string(code) + "\n";
    }
    std::string last_line() const { return std::to_string(code) + "\n"; }
};

// The image after the edit in the slot.
inline void apply_edit(std::vector<std::uint8_t>& img, int slot, const ScriptedEdit& e) {
    auto put = [&](int primary_pos, std::uint8_t b) {
        img[static_cast<std::size_t>(primary_pos - 1)] = b;
        img[static_cast<std::size_t>(primary_pos - 1 + mksave::MirrorDistance)] = b;
    };
    int k = e.entry;
    if (e.add) {
        k = mksave::byte_at(img, mksave::count_position(slot)) + 1;
        put(mksave::count_position(slot), static_cast<std::uint8_t>(k));
    }
    put(mksave::entry_position(slot, k), static_cast<std::uint8_t>(e.code));
    for (mksave::Copy c : {mksave::Copy::Primary, mksave::Copy::Mirror})
        mksave::set_stored_sum(img, slot, c, mksave::computed_sum(img, slot, c));
}

} // namespace e2e
