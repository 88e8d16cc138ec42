/*
 * Turns item numbers into fixed-width, space-padded names. fill_catalogue() copies the built-in
 * list into a table that is all code 0 until then, so it has to run before item_name() gives real
 * names. catalogue_number() reduces an item code to a number that item_name() accepts or answers
 * with the empty field.
 */
#include "save/catalogue.hpp"

#include <array>
#include <cstddef>

namespace save {

namespace {

// In catalogue order, from number 1.
constexpr std::string_view BuiltInNames[] = {
    "small key",
    "dynamite",
    "key tube",
    "maruera gum",
    "green card",
    "blue card",
    "yellow card",
    "red card",
    "letter",
    "recorder",
    "maruera leaf",
    "plasma ring",
    "prism",
    "telepipe",
    "escapipe",
    "hidapipe",
    "monomate",
    "dimate",
    "trimate",
    "antidote",
    "star mist",
    "moon dew",
    "headgear",
    "ribbon",
    "fibergear",
    "sil ribbon",
    "sil crown",
    "titanigear",
    "titanimet",
    "jwl crown",
    "jwl ribbon",
    "crescegear",
    "snow crown",
    "wind scarf",
    "color scarf",
    "storm gear",
    "laconigear",
    "laconiamet",
    "neimet",
    "neicrown",
    "magic cap",
    "mogic cap",
    "carbonsuit",
    "carbonvest",
    "fibercoat",
    "fibercape",
    "fibervest",
    "ttnm armor",
    "ttnm cape",
    "ttnm chest",
    "crmc armor",
    "crmc cape",
    "crmc chest",
    "amber robe",
    "crystanish",
    "crystcape",
    "crystchest",
    "laconinish",
    "laconcape",
    "laconchest",
    "neiarmor",
    "neicape",
    "shoes",
    "sandals",
    "boots",
    "knifeboots",
    "longboots",
    "hirzaboots",
    "shuneboots",
    "gardaboots",
    "crbnshield",
    "crbnemel",
    "fibrshield",
    "fibremel",
    "mir shield",
    "mir emel",
    "cer shield",
    "cer emel",
    "aegis",
    "gr sleeves",
    "truth sleeves",
    "lacon emel",
    "lac shield",
    "nei shield",
    "nei emel",
    "knife",
    "dagger",
    "scalpel",
    "steel bar",
    "boomerang",
    "slasher",
    "sword",
    "whip",
    "ceram sword",
    "ceram knife",
    "ceram bar",
    "lasr slasher",
    "lasr sword",
    "lasr bar",
    "laser knife",
    "sword of ang",
    "fire slasher",
    "fire staff",
    "lacn mace",
    "lac dagger",
    "ac slasher",
    "lac sword",
    "nei sword",
    "nei slasher",
    "bow gun",
    "sonic gun",
    "shot gun",
    "silent shot",
    "poison shot",
    "acid shot",
    "cannon",
    "vulcan",
    "laser shot",
    "lsr cannon",
    "pls cannon",
    "pulse vulcan",
    "nei shot",
    "prison cloths",
    "teim",
    "visiphone",
    "T",
    "H",
};
// 127 is also the largest number that catalogue_number() can return, so every nonzero result has a
// built-in name. A name added or dropped in the middle would shift the numbers of all that follow.
static_assert(std::size(BuiltInNames) == 127);

using Field = std::array<char, NameWidth>;

// Index 0 is never looked up; 128 and 129 stay all code 0, as they were never filled.
std::array<Field, CatalogueSize + 1> catalogue_names{};

// Static storage, because item_name() returns a view into it. It holds code 0 characters, not
// spaces.
constexpr Field EmptyField{};

// Returns a view into the same characters, with nothing copied; a text of spaces alone comes out
// empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

} // namespace

// Entry i goes to slot i + 1: "small key" at i = 0 is number 1, "H" at i = 126 is number 127. A
// name longer than NameWidth is cut, a shorter one padded on the right. Each slot is blanked
// before the copy, so running this again gives the same table.
void fill_catalogue() {
    for (std::size_t i = 0; i < std::size(BuiltInNames); ++i) {
        std::string_view name = trimmed(BuiltInNames[i]).substr(0, NameWidth);
        Field& f = catalogue_names[i + 1];
        f.fill(' ');
        name.copy(f.data(), name.size());
    }
}

// The view is NameWidth characters long whatever the name, padding included, and has no
// terminating null, so it must be used with its length. It points into the table and stays valid
// for the program's run.
std::string_view item_name(int number) {
    // Only 1-129 exist; anything else shows as the empty field rather than reading past the
    // table.
    const Field& f = number >= 1 && number <= CatalogueSize ? catalogue_names[number] : EmptyField;
    return {f.data(), f.size()};
}

// Keeps the low seven bits, so codes that differ only in bit 7 share a name: 0x83 and 0x03 both
// give 3. The result lies in 0-127, and 0 names no item.
int catalogue_number(ItemCode code) {
    return code & 0x7F;
}

} // namespace save
