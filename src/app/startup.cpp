#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "save/catalogue.hpp"

namespace app {

// Names any case of the extension, several to a row, and says so plainly when there is none.
const std::string_view ListingCommand =
    "set -- *.[gG][sS][vV]; if [ -e \"$1\" ] || [ -L \"$1\" ]; then ls -C -d -- \"$@\"; "
    "else echo 'No save files (.gsv) here.'; fi";

void show_startup() {
    con::clear_screen();
    con::print_text("Quillfin software 1998", true);
    con::print_text("http://www.quillfin.example/", true);
    con::print_text("", true);
    con::print_text("This utility will edit Vero's inventory", true);
    con::print_text("", true);
    con::run_command(ListingCommand);
}

void run() {
    save::fill_catalogue();
    con::start_console();
    show_startup();
    select_save();
    inventory_loop();
}

} // namespace app
