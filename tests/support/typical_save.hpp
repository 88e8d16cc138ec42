// The save the whole-program edit tests start from, on Linux and under Wine alike.
#pragma once

#include <cstdint>
#include <vector>

#include "mksave_lib.hpp"

namespace support {

// Slot 1 holds three entries (100, 100, 47) whose bytes are all the slot's sum: 250, stored
// as (0, 0, 250) in both copies. Every other byte is 0.
inline std::vector<std::uint8_t> typical_save() {
    std::vector<std::uint8_t> image(mksave::ImageSize, 0);
    for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
        image[mksave::count_position(1, copy) - 1] = 3;
        image[mksave::entry_position(1, 1, copy) - 1] = 100;
        image[mksave::entry_position(1, 2, copy) - 1] = 100;
        image[mksave::entry_position(1, 3, copy) - 1] = 47;
        mksave::set_stored_sum(image, 1, copy, 250);
    }
    return image;
}

} // namespace support
