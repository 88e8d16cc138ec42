// Questions and answers: the "? " form, text and number items, and the refusal with
// "Redo from start".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.hpp"

namespace con {

std::string ask_text(std::string_view prompt);
std::int16_t ask_number(std::string_view prompt);

// What follows an item (after the blanks behind it).
enum class After { Comma, EndOfLine, Other };

struct TextItem {
    std::string value;
    std::size_t next = 0; // index of the first character after the item and its blanks
    After after = After::EndOfLine;
};
TextItem scan_text_item(std::string_view line, std::size_t start);

struct NumberItem {
    std::int16_t value = 0;
    // Nothing when the item is well-formed, else the reason: "Overflow" or "Type mismatch". A
    // well-formed item followed by something else is told by `after` alone.
    std::optional<RunError> refusal;
    std::size_t next = 0;
    After after = After::EndOfLine;
};
NumberItem scan_number_item(std::string_view line, std::size_t start);

} // namespace con
