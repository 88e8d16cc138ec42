// A fresh program state on fake platform parts, for tests that run pieces of the dialogue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <ostream>

#include "console/ending.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "save/save_file.hpp"
#include "support/fakes.hpp"

namespace con {
// Failures read in a test's output by key and text.
inline void PrintTo(RunError e, std::ostream* os) {
    *os << "RunError " << key_of(e) << " \"" << message_text(e) << "\"";
}
} // namespace con

namespace support {

struct World : plat::fake::FakePlatform {
    // tty: standard input and output are the terminal (else both redirected).
    explicit World(bool tty = true) : World(tty, tty) {}
    World(bool in_tty, bool out_tty);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Runs body, which is expected to end the program, and ends it there as the entry does
    // (closing with `closer`). Returns the exit status, or -1 when body returned instead.
    int run_to_end(const std::function<void()>& body);
    // What the end closes: the save file, as in the program.
    con::Closer closer = &save::close_save_file;
    // A fresh run state, as the entry makes it; fresh_console makes the console's afresh (to
    // start the console again with other streams).
    std::optional<con::Session> console_session{std::in_place};
    save::Session save_session;
    void fresh_console() {
        console_session.reset();
        console_session.emplace();
    }

    // Row r of the Console as UTF-8-free text: each cell's code, 0 shown as a blank.
    std::string row(int r) const;
    // Row r without its trailing blanks.
    std::string trimmed_row(int r) const;

    // The failure the last report on standard output names ("<message> in module ..."), read as
    // the user reads it; nothing when there is none.
    std::optional<con::RunError> reported_failure() const;
    // Every file that was opened or created has been closed again.
    bool files_all_closed() const;
};

// Keys decoded from other bytes than the world's script, for the life of the object, in the
// mode that the console chose at start.
struct KeysFrom {
    explicit KeysFrom(plat::Input& bytes);
    plat::ByteKeyboard keyboard;
    plat::fake::Swap<plat::Keyboard> swap;
};

} // namespace support
