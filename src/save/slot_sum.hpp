// The slot's 24-bit running sum, adjusted by each edit. The edits write it (edits.hpp), each
// copy's sum bytes together with the copy's other bytes.
#pragma once

#include <cstdint>

namespace save {

// The three sum bytes as they will be written: least, middle, most.
struct SumBytes {
    std::uint8_t least = 0, middle = 0, most = 0;
};

// A copy's sum bytes as read (least, middle, most), as 16-bit working values.
struct SumValues {
    std::int16_t least = 0, middle = 0, most = 0;
};
// Adds delta with one pass of carry and borrow and converts the result to bytes; ends through
// the failure stop when it leaves 24 bits. Reads and writes nothing.
SumBytes adjust_sum(SumValues sum, std::int16_t delta);

} // namespace save
