// The dialogue's screens: start-up, file and slot selection, the inventory screen with its
// command loop, the item picker and the edits' questions.
#pragma once

#include <string_view>

namespace app {

// The whole program after the platform and the run's state (con::Session, save::Session)
// are in place; every end comes back here and ends the run. Never returns.
[[noreturn]] void run();

// The screen cleared, the banner and the list of save files.
void show_startup();
// Asks for the save file (ends the program on "q") and the slot; opens the file.
void select_save();
// The inventory screen and its command prompt; the program ends from inside it.
[[noreturn]] void inventory_loop();
// Shows the item catalogue on two pages until the player answers "d".
void pick_item();
// The edits' dialogue: the picker, the questions, then the byte-level edit. add_entry is
// false when the file's pack was full after all (another program filled it meanwhile).
bool add_entry();
void change_entry();

} // namespace app
