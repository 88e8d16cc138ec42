// The answer scanners on any line and start: they stay inside the line, report what follows
// the item truthfully and refuse only with the reasons they have.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/failure.hpp"
#include "console/prompt.hpp"

namespace {

void check_after(std::string_view line, std::size_t next, con::After after) {
    if (next > line.size()) __builtin_trap();
    con::After truth = next == line.size() ? con::After::EndOfLine
                       : line[next] == ',' ? con::After::Comma
                                           : con::After::Other;
    if (after != truth) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::size_t starts[] = {0, size / 2, size, size + 5};
    for (std::size_t start : starts) {
        con::TextItem t = con::scan_text_item(line, start);
        check_after(line, t.next, t.after);
        if (t.value.size() > line.size()) __builtin_trap();

        con::NumberItem n = con::scan_number_item(line, start);
        check_after(line, n.next, n.after);
        if (n.refusal && *n.refusal != con::msg::Overflow && *n.refusal != con::msg::TypeMismatch)
            __builtin_trap();
    }
    // Scanning on from each comma, as a list of items would be read, ends.
    for (std::size_t at = 0, items = 0; at < line.size(); ++items) {
        if (items > line.size()) __builtin_trap();
        con::NumberItem n = con::scan_number_item(line, at);
        if (n.after != con::After::Comma) break;
        at = n.next + 1;
    }
    return 0;
}
