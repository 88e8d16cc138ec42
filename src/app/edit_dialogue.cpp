#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "save/edits.hpp"

namespace app {

namespace {

// Asks until the answer can be stored in one byte.
std::int16_t ask_code(std::string_view prompt) {
    for (;;) {
        std::int16_t code = con::ask_number(prompt);
        if (save::code_storable(code)) return code;
        con::print_text("item codes go from 0 to 255", true);
    }
}

std::int16_t ask_entry(std::string_view prompt) {
    for (;;) {
        std::int16_t k = con::ask_number(prompt);
        if (save::entry_storable(k)) return k;
        con::print_text("entries go from 1 to 16", true);
    }
}

} // namespace

bool add_entry() {
    pick_item();
    con::clear_screen();
    std::int16_t code = ask_code("Add what item");
    return save::store_add(code) != save::EditResult::PackFull;
}

void change_entry() {
    std::int16_t k = ask_entry("Change which item(1-16) ");
    pick_item();
    con::clear_screen();
    std::int16_t code = ask_code("Replace with what item ");
    // Both answers were checked above; the store checks them again and writes nothing else.
    save::store_change(k, code);
}

} // namespace app
