// A fresh program state on fake platform parts, for tests that run pieces of the dialogue.
#pragma once

#include <functional>
#include <string>

#include "platform/fakes.hpp"

namespace support {

struct World : plat::fake::FakePlatform {
    // tty: standard input and output are the terminal (else both redirected).
    explicit World(bool tty = true);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Runs body, which is expected to end the program. Returns the exit status, or -1 when
    // body returned instead.
    int run_to_end(const std::function<void()>& body);

    // Row r of the Console as UTF-8-free text: each cell's code, 0 shown as a blank.
    std::string row(int r) const;
    // Row r without its trailing blanks.
    std::string trimmed_row(int r) const;
};

} // namespace support
