// The line editor and the questions on any keys, against the screen model: the first byte
// picks the streams (terminal or redirected), the question and where it is asked; the rest
// are the keys (0xFE a pause, 0xFD a window resize). Each run ends the program when the input
// runs out, which the fake process exit turns into an exception. Redirected input must give
// the same answers and the same log however its bytes arrive: it runs again without pauses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_model.hpp"
#include "console/ending.hpp"
#include "console/failure.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "support/fakes.hpp"

namespace {

struct Session {
    std::vector<std::string> answers; // numbers as their decimal text
    std::string out;                  // what reached the terminal
};

Session run(const std::uint8_t* data, std::size_t size, bool pauses) {
    const std::uint8_t flags = data[0];
    plat::fake::FakePlatform fakes;
    fakes.terminal.in_tty = (flags & 1) != 0;
    fakes.terminal.out_tty = (flags & 2) != 0;
    con::Session session;
    con::start_console();
    const bool number = (flags & 0x20) != 0;
    const std::string prompt = number ? "Which saved game " : "Filename ";
    if (flags & 4) con::console().set_fkey_line(true);
    switch ((flags >> 3) & 3) {
    case 0: break;
    case 1: con::locate(24, 1); break; // the answer scrolls the window
    case 2: // "? " ends in column 80: the answer starts past the end of the row
        con::print_text(std::string(con::Cols - 2 - prompt.size(), '-'), false);
        break;
    case 3: con::locate(24, 60); break;
    }

    std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!pauses) std::erase(script, '\xFE');
    fakes.input.push_script(script);

    Session seen;
    bool ended = false;
    try {
        try {
            for (std::size_t answers = 0; answers <= size; ++answers) {
                if (number)
                    seen.answers.push_back(std::to_string(con::ask_number(prompt)));
                else
                    seen.answers.push_back(con::ask_text(prompt));
            }
        } catch (const con::RunEnd& end) {
            con::finish_run(end, nullptr);
        }
    } catch (const plat::fake::ProcessExit& e) {
        if (e.status != 0) __builtin_trap();
        ended = true;
    }
    // Every answer takes at least one byte, so the input's end comes first.
    if (!ended) __builtin_trap();
    const con::Console& s = con::console();
    if (s.row < 1 || s.row > con::Rows || s.col < 1 || s.col > con::Cols + 1) __builtin_trap();
    seen.out = fakes.terminal.out;
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Session paused = run(data, size, true);
    const bool redirected = (data[0] & 1) == 0;
    if (redirected) {
        Session whole = run(data, size, false);
        if (whole.answers != paused.answers) __builtin_trap();
        if ((data[0] & 2) == 0 && whole.out != paused.out) __builtin_trap();
    }
    return 0;
}
