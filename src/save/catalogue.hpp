// The built-in item names.
#pragma once

#include <cstdint>
#include <string_view>

namespace save {

using ItemCode = std::uint8_t;

constexpr int NameWidth = 20;
constexpr int CatalogueSize = 129; // 1-127 named, 128 and 129 empty (code 0 fields)

void fill_catalogue();
// The 20-character field of number 1-129.
std::string_view item_name(int number);
// The catalogue number that a stored code shows (bit 7 dropped); 0 for no name.
int catalogue_number(ItemCode code);

} // namespace save
