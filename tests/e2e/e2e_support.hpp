// What the end-to-end tests share: the programs under test, waiting with the screen in the
// failure message, and the checks made at every end of the program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "keys.hpp"
#include "make_save.hpp"
#include "pty_session.hpp"
#include "test_tools.hpp"

namespace e2e {

inline const std::string Veroedit = VEROEDIT_BINARY;
inline const std::string Mksave = MKSAVE_BINARY;

// The rows above the save-file listing.
inline const std::vector<std::string> BannerRows = {"Quillfin software 1998",
                                                    "http://www.quillfin.example/", "",
                                                    "This utility will edit Vero's inventory", ""};

// Why a test that needs a tool that the configure did not find skips (tests/test_tools.cmake
// names them all, with the tests each one leaves out).
inline std::string missing_tool(const std::string& tool, const std::string& package) {
    return tool + ": not found when the build was configured (package " + package +
           "; tools/install-deps test installs it)";
}

// strace, for the tests that slow down, fail or cut short the program's system calls; empty
// when it is missing.
inline std::string strace_path() {
    return tools::Strace;
}

// Positions (1-based) where two save images differ, "none" when they do not: a readable
// failure for a comparison of whole files.
inline std::string image_differences(const std::vector<std::uint8_t>& want,
                                     const std::vector<std::uint8_t>& got) {
    std::string out;
    if (want.size() != got.size())
        out += " length " + std::to_string(got.size()) + " not " + std::to_string(want.size());
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        if (want[i] != got[i])
            out += " @" + std::to_string(i + 1) + "=" + std::to_string(got[i]) + " not " +
                   std::to_string(want[i]);
    return out.empty() ? "none" : out;
}

inline std::unique_ptr<PtySession> start_in_pty(const std::string& program, const TempDir& dir,
                                                int rows = 25, int cols = 80) {
    PtyOptions o;
    o.child.argv = {program};
    o.child.cwd = dir.path();
    o.rows = rows;
    o.cols = cols;
    return std::make_unique<PtySession>(o);
}

inline RunResult run_veroedit_redirected(const TempDir& dir, std::string input,
                                         StdinFrom from = StdinFrom::Pipe) {
    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.input = std::move(input);
    o.stdin_from = from;
    return run_redirected(o);
}

// Waits until pred holds; the failure shows the screen as it was at the deadline.
inline ::testing::AssertionResult eventually(PtySession& s, std::string_view what,
                                             const PtySession::Predicate& pred) {
    if (s.wait_until(pred)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never saw: " << what << "\n" << s.dump();
}

// The program waits for an answer: the row reads `shown` and the cursor stands visible in
// column `col` of it.
inline ::testing::AssertionResult awaits_answer(PtySession& s, int row, std::string_view shown,
                                                int col) {
    return eventually(s,
                      "row " + std::to_string(row) + " \"" + std::string(shown) +
                          "\" with the cursor visible in column " + std::to_string(col),
                      [&](const PtySession& p) {
                          CursorState c = p.cursor();
                          return c.visible && c.row == row && c.col == col && p.row(row) == shown;
                      });
}

// The settings that differ, named as stty names them ("-echo": echo switched off).
inline std::string flag_differences(const termios& want, const termios& got) {
    struct Flag {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t bit;
    };
    static const Flag flags[] = {
        {"echo", &termios::c_lflag, ECHO},     {"icanon", &termios::c_lflag, ICANON},
        {"isig", &termios::c_lflag, ISIG},     {"iexten", &termios::c_lflag, IEXTEN},
        {"opost", &termios::c_oflag, OPOST},   {"onlcr", &termios::c_oflag, ONLCR},
        {"icrnl", &termios::c_iflag, ICRNL},   {"ixon", &termios::c_iflag, IXON},
        {"iutf8", &termios::c_iflag, IUTF8},   {"brkint", &termios::c_iflag, BRKINT},
        {"cs8", &termios::c_cflag, CS8},       {"echoe", &termios::c_lflag, ECHOE},
        {"echok", &termios::c_lflag, ECHOK},   {"echoctl", &termios::c_lflag, ECHOCTL},
        {"echoke", &termios::c_lflag, ECHOKE},
    };
    std::string out;
    for (const auto& f : flags) {
        bool w = (want.*f.field & f.bit) == f.bit, g = (got.*f.field & f.bit) == f.bit;
        if (w != g) out += std::string(" ") + (g ? "" : "-") + f.name;
    }
    if (want.c_iflag != got.c_iflag || want.c_oflag != got.c_oflag || want.c_cflag != got.c_cflag ||
        want.c_lflag != got.c_lflag)
        if (out.empty()) out = " (other flag bits)";
    for (int i : {VINTR, VQUIT, VERASE, VKILL, VEOF, VMIN, VTIME, VSTART, VSTOP, VSUSP})
        if (want.c_cc[i] != got.c_cc[i]) out += " c_cc[" + std::to_string(i) + "]";
    return out;
}

// Every end of the program (waited for here): exit status 0, the terminal's settings as they were
// before it started, the cursor visible in the terminal's default shape, no attributes left
// switched on, and the whole screen as the region that scrolls.
inline ::testing::AssertionResult ended_cleanly(PtySession& s) {
    std::optional<ExitStatus> st = s.wait_exit();
    if (!st) return ::testing::AssertionFailure() << "the program did not end\n" << s.dump();
    if (!st->is_exit(0)) return ::testing::AssertionFailure() << *st << "\n" << s.dump();
    if (!s.ended()) return ::testing::AssertionFailure() << "its output never closed\n" << s.dump();
    if (!s.final_termios())
        return ::testing::AssertionFailure() << "terminal settings at the end unknown";
    std::string diff = flag_differences(s.initial_termios(), *s.final_termios());
    if (!diff.empty())
        return ::testing::AssertionFailure() << "terminal settings not restored:" << diff;
    CursorState c = s.cursor();
    if (!c.visible) return ::testing::AssertionFailure() << "cursor left hidden\n" << s.dump();
    if (c.shape != s.initial_cursor().shape || c.blink != s.initial_cursor().blink)
        return ::testing::AssertionFailure() << "cursor shape left at " << c.shape;
    // Probes of the state the program left the emulator in. They change the emulated
    // screen, so a test reads the screen before.
    auto before = s.scrollback().size();
    s.emulate("\x1b[" + std::to_string(s.rows()) + ";1H\n");
    if (s.scrollback().size() != before + 1)
        return ::testing::AssertionFailure() << "scroll region not reset to the whole screen";
    s.emulate("Z");
    CellInfo pen = s.cell(s.rows(), 1);
    if (pen.bold || pen.underline || pen.blink || pen.reverse ||
        pen.fg != CellInfo::DefaultColour || pen.bg != CellInfo::DefaultColour)
        return ::testing::AssertionFailure() << "attributes left switched on";
    return ::testing::AssertionSuccess();
}

// The key wait of a failure report discards keys typed during its pause, so a key is
// pressed again until one ends it.
inline ::testing::AssertionResult press_until_exit(PtySession& s, std::string_view key) {
    auto end = std::chrono::steady_clock::now() + DefaultDeadline;
    while (std::chrono::steady_clock::now() < end) {
        s.send(key);
        if (s.wait_exit(std::chrono::milliseconds(300))) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no key ended the program\n" << s.dump();
}

} // namespace e2e
