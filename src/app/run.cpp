#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "save/catalogue.hpp"
#include "save/save_file.hpp"

namespace app {

void run() {
    save::fill_catalogue();
    save::set_lock_wait_notice(&con::present);
    con::start_console();
    show_startup();
    select_save();
    inventory_loop();
}

} // namespace app
