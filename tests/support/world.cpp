/*
 * Gives each test the program's global state as at a fresh start: the World constructor sets the
 * terminal flags, resets the state and starts the console, and the destructor resets it again for
 * whatever runs next. KeysFrom then swaps in another keyboard, and the row methods read the
 * console's cells as text.
 */
#include "support/world.hpp"

#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "save/save_file.hpp"
#include "save/slot_layout.hpp"

namespace support {

World::World(bool in_tty, bool out_tty) {
    terminal.in_tty = in_tty;
    terminal.out_tty = out_tty;
    con::reset_console_state();
    con::reset_failure_state();
    save::reset_save_state();
    save::reset_slot_layout_state();
    // Comes after the resets, which would otherwise wipe what it sets up.
    con::start_console();
}

World::~World() {
    save::reset_save_state();
    save::reset_slot_layout_state();
    con::reset_console_state();
    con::reset_failure_state();
}

KeysFrom::KeysFrom(plat::Input& bytes)
    : keyboard(bytes), swap(&plat::Platform::keyboard, keyboard) {
    keyboard.set_mode(con::stdin_is_console() ? plat::KeyboardMode::Console
                                              : plat::KeyboardMode::Stream);
}

int World::run_to_end(const std::function<void()>& body) {
    try {
        body();
    } catch (const plat::fake::ProcessExit& e) {
        // The fake platform reports the program's end as an exception, so the test process lives
        // on.
        return e.status;
    }
    return -1;
}

std::string World::row(int r) const {
    std::string s;
    for (auto c : con::console().cells[r - 1]) s += c == 0 ? ' ' : static_cast<char>(c);
    return s;
}

std::string World::trimmed_row(int r) const {
    std::string s = row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace support
