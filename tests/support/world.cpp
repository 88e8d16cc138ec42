/*
 * Sets up a console on fake terminal streams, runs a piece of the program to its exit status, and
 * reads the outcome back from the console's cells or the terminal's output text. The constructor
 * sets the stream flags before it starts the console, and the later calls work on that started
 * state.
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
    con::start_console();
}

World::~World() = default;

KeysFrom::KeysFrom(plat::Input& bytes)
    : keyboard(bytes), swap(&plat::Platform::keyboard, keyboard) {
    keyboard.set_mode(con::stdin_is_console() ? plat::KeyboardMode::Console
                                              : plat::KeyboardMode::Stream);
}

int World::run_to_end(const std::function<void()>& body) {
    try {
        try {
            body();
        } catch (const con::RunEnd& end) {
            // Called inside the outer try, so a ProcessExit thrown from here is caught below, just
            // like one thrown by body itself.
            con::finish_run(end, closer);
        }
    } catch (const plat::fake::ProcessExit& e) {
        return e.status;
    }
    return -1;
}

std::string World::row(int r) const {
    std::string s;
    for (auto c : con::console().cells[r - 1]) s += c == 0 ? ' ' : static_cast<char>(c);
    return s;
}

std::optional<con::RunError> World::reported_failure() const {
    const std::string& out = terminal.out;
    const std::string tail = std::string(con::message_text(con::msg::In)) +
                             std::string(con::message_text(con::msg::Module));
    std::size_t at = out.rfind(tail);
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = out.rfind('\n', at);
    // The message runs from the last line break before the tail: for "\nabc" plus the tail, start
    // is 0 and at is 4, giving substr(1, 3), "abc".
    std::string message = out.substr(start == std::string::npos ? 0 : start + 1,
                                     at - (start == std::string::npos ? 0 : start + 1));
    // The failures that a report names with its module: the numbered ones, and the runtime's.
    for (unsigned key = 1; key < 0x9800; ++key) {
        // Keys 1 to 255 are tried, then 0x9000 to 0x97FF; the first match wins.
        if (key == 256) key = 0x9000;
        if (con::message_text(static_cast<std::uint16_t>(key)) == message)
            return con::RunError{static_cast<std::uint16_t>(key)};
    }
    return std::nullopt;
}

bool World::files_all_closed() const {
    return files.open_files == 0;
}

std::string World::trimmed_row(int r) const {
    std::string s = row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace support
