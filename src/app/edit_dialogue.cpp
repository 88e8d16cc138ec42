/*
 * Asks the questions behind an edit and repeats them until the answer can be stored. The item code
 * is judged by the save functions themselves, whose result drives the loops. Both edits show the
 * picker first and clear it before asking for the code.
 */
#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "save/edits.hpp"

namespace app {

namespace {

void say_code_refused() {
    con::print_text("item codes go from 0 to 255", true);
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
    for (;;) {
        switch (save::store_add(con::ask_number("Add what item"))) {
        case save::EditResult::Done: return true;
        // Handed back rather than reported here, since the caller redraws the screen before it
        // shows the error.
        case save::EditResult::PackFull: return false;
        case save::EditResult::BadCode: say_code_refused(); break;
        }
    }
}

void change_entry() {
    // Asked again at once, before the picker shows.
    std::int16_t k = ask_entry("Change which item(1-16) ");
    pick_item();
    con::clear_screen();
    while (save::store_change(k, con::ask_number("Replace with what item ")) ==
           save::EditResult::BadCode)
        say_code_refused();
}

} // namespace app
