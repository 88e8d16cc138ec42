// The line editor and the questions on any keys, against the screen model: the first byte
// picks the streams (terminal or redirected), the question and where it is asked; the rest
// are the keys (0xFE a pause, 0xFD a window resize). Each run ends the program when the input
// runs out, which the fake process exit turns into an exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/output.hpp"
#include "console/prompt.hpp"
#include "console/screen.hpp"
#include "platform/fakes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    plat::fake::FakePlatform fakes;
    fakes.terminal.in_tty = (flags & 1) != 0;
    fakes.terminal.out_tty = (flags & 2) != 0;
    con::reset_console_state();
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

    std::string run;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFE || data[i] == 0xFD) {
            fakes.input.push(run);
            run.clear();
            if (data[i] == 0xFE)
                fakes.input.push_timeout();
            else
                fakes.input.push_resize();
        } else {
            run += static_cast<char>(data[i]);
        }
    }
    fakes.input.push(run);

    bool ended = false;
    try {
        for (std::size_t answers = 0; answers <= size; ++answers) {
            if (number)
                con::ask_number(prompt);
            else
                con::ask_text(prompt);
        }
    } catch (const plat::fake::ProcessExit& e) {
        if (e.status != 0) __builtin_trap();
        ended = true;
    }
    // Every answer takes at least one byte, so the input's end comes first.
    if (!ended) __builtin_trap();
    const con::Console& s = con::console();
    if (s.row < 1 || s.row > con::Rows || s.col < 1 || s.col > con::Cols + 1) __builtin_trap();
    con::reset_console_state();
    return 0;
}
