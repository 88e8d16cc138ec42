/*
 * Shows the chosen slot and carries out commands on it until the program ends. The outer loop
 * reads the slot from the file again after every edit, so the list shows what was stored; the
 * inner loop repeats only the question.
 */
#include "app/dialogue.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "save/catalogue.hpp"
#include "save/edits.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"

namespace app {

namespace {

// Lists the slot as the file holds it now; returns the count read.
int redraw() {
    con::clear_screen();
    con::print_text("Current Inventory", true);
    con::print_text("", true);
    // Not in the middle of another veroedit's edit of this slot.
    save::SaveLock lock({save::slot_range()}, save::SaveLock::Kind::Shared);
    // The count and the entries are read under one lock, held until the function returns, so they
    // belong to the same state of the slot.
    int count = save::read_byte(save::count_position());
    for (int k = 1; k <= count; ++k) {
        int number = save::catalogue_number(
            save::read_byte(save::entry_position(static_cast<std::int16_t>(k))));
        // Without a catalogue number there is no name to print, so the row holds the entry's
        // position alone.
        if (number == 0) {
            con::print_number(static_cast<std::int16_t>(k), true);
        } else {
            con::print_number(static_cast<std::int16_t>(k), false);
            con::print_text(" ", false);
            con::print_text(save::item_name(number), true);
        }
    }
    con::print_text("", true);
    return count;
}

} // namespace

void inventory_loop() {
    bool refused_add = false;
    for (;;) {
        int count = redraw();
        // Printed after the redraw, which would otherwise clear it away.
        if (refused_add) con::print_text("error: pack is full", true);
        refused_add = false;
        for (;;) {
            std::string answer = con::ask_text("Add item/Change item/Quit ");
            if (answer == "q") con::end_program();
            if (answer == "a") {
                // This count dates from the last redraw; add_entry() can still find the pack full
                // and return false.
                if (save::pack_full(count)) {
                    con::print_text("error: pack is full", true);
                    continue;
                }
                refused_add = !add_entry();
                break;
            }
            if (answer == "c") {
                change_entry();
                break;
            }
        }
    }
}

} // namespace app
