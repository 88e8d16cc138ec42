// veroedit-mksave: writes a synthetic save file with chosen inventories and consistent sums.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "mksave_lib.hpp"

namespace {

// The limits in this text are typed by hand: slots 1-4 must match mksave::Slots, and 0-255 must
// match the ranges passed to parse_int below.
constexpr std::string_view Usage =
    "usage: veroedit-mksave [--demo] [--seed N] [--slot S=CODES] [--count S=N]\n"
    "                       [--stale S=CODES] [--force] FILE\n"
    "\n"
    "Writes a save file with four slots, each stored twice, with consistent sums.\n"
    "  (default)        varied inventories chosen by the seed\n"
    "  --demo           the sample save: slot 1 several items (one of them marked, one\n"
    "                   empty), slot 2 a full pack, slot 3 empty, slot 4 a few items\n"
    "  --seed N         seed for the filler bytes and the varied inventories (default 1)\n"
    "  --slot S=CODES   slot S (1-4) holds these codes, e.g. --slot 2=17,145,0,255\n"
    "                   (--slot 3= for an empty slot)\n"
    "  --count S=N      store N (0-255) as slot S's count, whatever its codes\n"
    "  --stale S=CODES  codes left in slot S's entries above its count\n"
    "  --force          replace FILE if it exists (otherwise it is left alone)\n";

// The whole of s must be a number, so "12x", " 5" and an empty string are refused. The range is
// tested after out is written, so out may hold an out-of-range value when this returns false.
bool parse_int(std::string_view s, long lo, long hi, long& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && out >= lo && out <= hi;
}

// "S=REST" with S 1-4.
bool parse_slot_arg(std::string_view arg, int& slot, std::string_view& rest) {
    // Splits at the first '='. "2=17,145" gives slot 2 and rest "17,145"; "3=" gives slot 3 and an
    // empty rest, which the caller must judge.
    auto eq = arg.find('=');
    long s = 0;
    if (eq == std::string_view::npos || !parse_int(arg.substr(0, eq), 1, mksave::Slots, s))
        return false;
    slot = static_cast<int>(s);
    rest = arg.substr(eq + 1);
    return true;
}

bool parse_codes(std::string_view list, std::vector<std::uint8_t>& codes) {
    codes.clear();
    // An empty list is valid and means no codes, which is how "--slot 3=" empties a slot. An empty
    // item inside a list is not: "17," leaves "" after the comma and parse_int refuses it.
    if (list.empty()) return true;
    for (;;) {
        auto comma = list.find(',');
        long code = 0;
        if (!parse_int(list.substr(0, comma), 0, 255, code)) return false;
        codes.push_back(static_cast<std::uint8_t>(code));
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// Returns the exit status for main to pass on: 2 for a bad command line, while file trouble gives
// 1.
int usage_error(std::string_view what) {
    std::cerr << "veroedit-mksave: " << what << "\n\n" << Usage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool demo = false, force = false;
    long seed = 1;
    std::string path;
    // The optionals keep "not given" apart from "given but empty", so "--slot 3=" replaces the
    // entries with none instead of leaving them as they were.
    struct Override {
        std::optional<std::vector<std::uint8_t>> entries, stale;
        std::optional<int> count;
    };
    std::array<Override, mksave::Slots> overrides;

    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Moves i on, so the loop does not read the value again as an option. Whatever follows is
        // taken, even if it starts with a dash.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << Usage;
            return 0;
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--seed") {
            auto v = value();
            if (!v || !parse_int(*v, 0, 0xFFFFFFFFL, seed)) return usage_error("bad --seed");
        } else if (a == "--slot" || a == "--stale" || a == "--count") {
            auto v = value();
            int slot = 0;
            std::string_view rest;
            if (!v || !parse_slot_arg(*v, slot, rest))
                return usage_error(std::string(a) + " wants S=... with S from 1 to 4");
            // parse_slot_arg has limited slot to 1-4, so the index is in range. Repeating an
            // option for the same slot replaces the earlier value.
            Override& o = overrides[slot - 1];
            if (a == "--count") {
                long n = 0;
                if (!parse_int(rest, 0, 255, n)) return usage_error("a count is 0-255");
                o.count = static_cast<int>(n);
            } else {
                std::vector<std::uint8_t> codes;
                if (!parse_codes(rest, codes))
                    return usage_error("codes are 0-255, separated by commas");
                (a == "--slot" ? o.entries : o.stale) = codes;
            }
        } else if (!a.empty() && a.front() == '-') {
            // A file name that starts with a dash lands here too; it can be given as ./-name.
            return usage_error("unknown option " + std::string(a));
        } else if (path.empty()) {
            path = a;
        } else {
            return usage_error("one FILE only");
        }
    }
    if (path.empty()) return usage_error("no FILE given");

    auto seed32 = static_cast<std::uint32_t>(seed);
    // With --demo the seed changes only the filler bytes, and the sums with them, not the
    // inventories.
    auto slots = demo ? mksave::demo_slots() : mksave::varied_slots(seed32);
    // Overrides are applied after parsing, so the order of options does not matter. New entries
    // drop any preset count, which then follows their number, and an explicit --count is put in
    // last so that it wins.
    for (int s = 0; s < mksave::Slots; ++s) {
        if (overrides[s].entries) {
            slots[s].entries = *overrides[s].entries;
            slots[s].count.reset();
        }
        if (overrides[s].stale) slots[s].stale = *overrides[s].stale;
        if (overrides[s].count) slots[s].count = overrides[s].count;
        // Tested on the merged slot, since --stale alone can overflow: one stale code on the
        // demo's full slot 2 makes 17. Checking here gives a message before make_save_image would
        // throw.
        if (slots[s].entries.size() + slots[s].stale.size() > mksave::MaxEntries) {
            std::cerr << "veroedit-mksave: slot " << s + 1
                      << " has more than 16 entries and stale codes together\n";
            return 2;
        }
    }

    struct stat st {};
    if (!force && ::stat(path.c_str(), &st) == 0) {
        std::cerr << "veroedit-mksave: " << path << " exists; left alone (--force replaces it)\n";
        return 1;
    }
    // The image is complete before write_save_file opens the path, so an exception while building
    // it leaves an existing file untouched.
    if (!mksave::write_save_file(path, mksave::make_save_image(slots, seed32))) {
        std::perror(("veroedit-mksave: " + path).c_str());
        return 1;
    }
    return 0;
}
