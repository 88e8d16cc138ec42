#include "app/dialogue.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"
#include "save/slot_repair.hpp"

namespace app {

void select_save() {
    con::print_text("", true);
    con::print_text("Q to quit", true);
    std::string name = con::ask_text("Filename ");
    if (name == "q") con::end_program();
    save::open_save_file(name);
    for (;;) {
        std::int16_t slot = con::ask_number("Which saved game ");
        if (slot >= 1 && slot <= save::SlotCount) {
            save::choose_slot(slot);
            // An edit cut short in an earlier run is finished or taken back first.
            save::repair_slot();
            return;
        }
        con::print_text("there are 4 slots duh", true);
    }
}

} // namespace app
