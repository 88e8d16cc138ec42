#include "save/slot_sum.hpp"

#include "save/save_file.hpp"
#include "save/slot_layout.hpp"

namespace save {

SumBytes adjust_sum(SumValues sum, std::int16_t delta) {
    std::int16_t least = wrap16(sum.least + delta);
    std::int16_t middle = sum.middle;
    std::int16_t most = sum.most;
    // One pass is enough for any delta an edit makes (-255 to 256). The most significant
    // byte is not brought back: out of range, its conversion below ends the program before
    // anything is written.
    if (least > 255) {
        least = wrap16(least - 256);
        middle = wrap16(middle + 1);
    }
    if (middle > 255) {
        middle = wrap16(middle - 256);
        most = wrap16(most + 1);
    }
    if (least < 0) {
        least = wrap16(least + 256);
        middle = wrap16(middle - 1);
    }
    if (middle < 0) {
        middle = wrap16(middle + 256);
        most = wrap16(most - 1);
    }
    SumBytes s;
    s.least = byte_to_char(least);
    s.middle = byte_to_char(middle);
    s.most = byte_to_char(most);
    return s;
}

} // namespace save
