/*
 * Clears the screen, prints the banner and runs the listing command last, so the files appear just
 * above the filename question.
 */
#include "app/dialogue.hpp"
#include "console/output.hpp"

namespace app {

void show_startup() {
    con::clear_screen();
    con::print_text("Quillfin software 1998", true);
    con::print_text("http://www.quillfin.example/", true);
    con::print_text("", true);
    con::print_text("This utility will edit Vero's inventory", true);
    con::print_text("", true);
    con::run_command(con::listing_command());
}

} // namespace app
