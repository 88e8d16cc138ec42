// The scripted edits of the throughput run: the program's input and the baseline's calls are
// made from the same list, so both touch the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The first slot, full: every change then lists 16 entries again.
inline std::vector<std::uint8_t> full_pack() {
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}

struct Change {
    int entry; // 1-16
    int code;  // 1-127
};

inline Change change_number(int i) {
    return {i % 16 + 1, (i * 37 + 11) % 127 + 1};
}

// Opens save.gsv, slot 1, makes n changes (each through the picker) and quits.
inline std::string change_script(int n) {
    std::string s = "save.gsv\n1\n";
    for (int i = 0; i < n; ++i) {
        Change c = change_number(i);
        s += "c\n" + std::to_string(c.entry) + "\nd\n" + std::to_string(c.code) + "\n";
    }
    return s + "q\n";
}

} // namespace bench
