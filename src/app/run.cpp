/*
 * Runs the program's steps in order inside one try block, so a con::RunEnd thrown by any of them
 * reaches finish_run() with the function that closes the save.
 */
#include "app/dialogue.hpp"
#include "console/ending.hpp"
#include "console/output.hpp"
#include "save/catalogue.hpp"
#include "save/save_file.hpp"

namespace app {

void run() {
    try {
        save::fill_catalogue();
        save::set_lock_wait_notice(&con::present);
        con::start_console();
        show_startup();
        select_save();
        inventory_loop();
    } catch (const con::RunEnd& end) {
        con::finish_run(end, &save::close_save_file);
    }
}

} // namespace app
