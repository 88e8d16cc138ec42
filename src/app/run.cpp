/*
 * Runs the stages in order; the catalogue is filled before any screen looks up names.
 */
#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "save/catalogue.hpp"

namespace app {

void run() {
    save::fill_catalogue();
    con::start_console();
    show_startup();
    select_save();
    inventory_loop();
}

} // namespace app
