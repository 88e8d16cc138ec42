// Scale: the start-up screen with 0 to 300,000 saves in the folder (on a tmpfs where there is
// one): the time to the first question against a program that only runs the listing and asks
// (and, for scale, the listing command alone), the terminal bytes against one draw
// of the final screen, and the program's peak memory. Then the system calls of a typed key.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogue.hpp"
#include "console/console_model.hpp"
#include "platform/posix/shell.hpp"
#include "platform/vt/renderer.hpp"
#include "process.hpp"
#include "pty_session.hpp"
#include "support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// FLOOR_BINARY is set by the build and has to expand to a string literal. The path is run as
// given, so the binary must exist before the benchmark starts.
const std::string Floor = FLOOR_BINARY;

// The steady clock can't be set back or forward while a run is on, so a change of the system time
// doesn't distort a sample. The result keeps fractions of a millisecond.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The names run s000000.gsv, s000001.gsv and so on, padded so that up to a million of them have
// the same length. The buffer of 16 still holds the largest int: one letter, ten digits, four
// characters of suffix and the closing null. A negative n would turn into a huge size in the
// reserve and throw.
std::vector<std::string> save_names(int n) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(n));
    char name[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "s%06d.gsv", i);
        names.emplace_back(name);
    }
    return names;
}

// "Filename ?" and the space after it fill columns 1 to 11, so a cursor waiting for the first
// character stands in column 12. Asking for the text, the column and a visible cursor together
// keeps a half-drawn screen from stopping the clock early.
bool at_file_question(const e2e::PtySession& p) {
    e2e::CursorState c = p.cursor();
    return c.visible && c.col == 12 && p.row(c.row) == "Filename ?";
}

// Linux only, and the process must still be running when this is called, which is why measure
// calls it before it sends the quit. The prefix is six characters long; stol skips the blanks
// after it and stops at the unit, so "VmHWM:   5124 kB" gives 5124.
long peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    throw std::runtime_error("no VmHWM for the program");
}

// The bytes one draw of the screen the terminal shows takes from a blank terminal: the
// renderer's own first update of that screen.
std::size_t one_draw(const e2e::PtySession& p) {
    // Screen rows and columns count from 1, the model's cells from 0, hence the minus ones below.
    // Where a row's text is shorter than the screen is wide, the remaining cells keep what a new
    // model holds.
    con::Console model;
    for (int r = 1; r <= con::Rows; ++r) {
        std::string row = p.row_raw(r);
        for (int c = 1; c <= con::Cols && c <= static_cast<int>(row.size()); ++c)
            model.cells[r - 1][c - 1] = static_cast<std::uint8_t>(row[c - 1]);
    }
    e2e::CursorState cur = p.cursor();
    model.row = cur.row;
    model.col = cur.col;
    model.cursor_visible = true;
    // The renderer has to be a new one: it has drawn nothing yet, so its update can't leave out
    // cells as already shown. Only the length of the output is used.
    plat::VtRenderer fresh;
    return fresh.update(model, {con::Rows, con::Cols}).size();
}

// One line of the table. The three times are medians over the rounds, bytes and draw come from the
// last round, and peak is the largest of the rounds.
struct Row {
    int saves = 0;
    double prompt_ms = 0, listing_ms = 0, floor_ms = 0;
    std::size_t bytes = 0, draw = 0;
    long peak = 0;
};

// All rounds share one folder, and each round runs the program, the floor and the listing one
// after the other, so a slow spell of the machine falls on all three and not on one column. Any
// run that fails throws, and the whole row is lost.
Row measure(int saves) {
    e2e::TempDir dir(e2e::TempDir::InMemory::Preferred);
    dir.touch_all(save_names(saves));
    // The counts up to 10,000 get 9 rounds, 100,000 and 300,000 get 7. The note printed by
    // scale_table states these numbers, so the two must change together.
    const int rounds = saves <= 10000 ? 9 : 7;
    Row row;
    row.saves = saves;
    std::vector<double> prompt, listing, floor;
    for (int round = 0; round < rounds; ++round) {
        {
            e2e::PtyOptions o;
            o.child.argv = {bench::Veroedit};
            o.child.cwd = dir.path();
            // The clock starts before the session is built, so starting the child is part of the
            // time, here and in the two blocks below.
            auto t0 = Clock::now();
            e2e::PtySession s(o);
            if (!s.wait_until(at_file_question, std::chrono::seconds(60)))
                throw std::runtime_error("no file question\n" + s.dump());
            // The sample is taken first, so the work of the next lines isn't timed. Those lines
            // need the program still waiting at its question: the screen, the byte count and the
            // process entry are all read before the quit is sent.
            prompt.push_back(ms_since(t0));
            row.bytes = s.output().size();
            row.draw = one_draw(s);
            row.peak = std::max(row.peak, peak_kib(s.pid()));
            s.send("q\r");
            // Waiting for the exit keeps this program from still running while the next block is
            // timed.
            s.wait_exit();
        }
        {
            e2e::PtyOptions o;
            // The floor gets the listing command from the same constant that the listing block
            // uses, so both columns stand for the same command line.
            o.child.argv = {Floor, std::string(plat::PosixListingCommand)};
            o.child.cwd = dir.path();
            auto t0 = Clock::now();
            e2e::PtySession s(o);
            if (!s.wait_until(at_file_question, std::chrono::seconds(60)))
                throw std::runtime_error("no question from the floor program\n" + s.dump());
            floor.push_back(ms_since(t0));
            s.send("q\r");
            s.wait_exit();
        }
        {
            // Alone, started on a pseudo-terminal like the program, its output thrown away:
            // the command's own cost, without the emulator's work on a long listing.
            e2e::PtyOptions o;
            // The braces make the redirection cover the whole command line. Without them it would
            // apply only to the last command, should the line hold several. The shell needs the
            // semicolon before the closing brace.
            o.child.argv = {"/bin/sh", "-c",
                            "{ " + std::string(plat::PosixListingCommand) + "; } >/dev/null"};
            o.child.cwd = dir.path();
            // /dev/null has no width that a command could ask for, so the variable names the 80
            // columns of the terminal used in the other two blocks.
            o.child.env = {"COLUMNS=80"};
            auto t0 = Clock::now();
            e2e::PtySession s(o);
            auto st = s.wait_exit(std::chrono::seconds(60));
            listing.push_back(ms_since(t0));
            // The status may be absent, so that is tested before it is read. A failed listing ends
            // the benchmark, and its sample never reaches a median.
            if (!st || !st->is_exit(0)) throw std::runtime_error("the listing failed");
        }
    }
    row.prompt_ms = bench::median(prompt);
    row.listing_ms = bench::median(listing);
    row.floor_ms = bench::median(floor);
    return row;
}

void scale_table() {
    bench::heading(
        "5. Scale: the start-up screen with N saves in the folder (80x25 pseudo-terminal)");
    bench::note("time: to \"Filename ? \" on the screen; medians of 9 runs (7 from 100,000 on), "
                "the program, the floor and the listing in turn");
    bench::note(
        "floor: a program that only runs the same command line the same way (vfork and execve, "
        "a pipe), copies its output and asks \"Filename ? \": what any program costs on top "
        "of the listing (the reference of the start-up limit; from 10,000 saves on it is slower "
        "than the program, which draws one screen where the floor copies the whole listing)");
    bench::note("listing: the command alone (/bin/sh -c, the program's command line, started on "
                "a pseudo-terminal too, output to /dev/null)");
    bench::note("bytes: what the terminal received up to the question, against one draw of that "
                "screen from blank; peak: the program's VmHWM at the question (the most of the "
                "runs)");
    // All counts are measured before the first table line is printed. The figures further down
    // look up the rows for 10 and 10,000, so those two must stay in this list.
    std::vector<Row> rows;
    for (int n : {0, 10, 1000, 10000, 100000, 300000}) rows.push_back(measure(n));
    std::printf("  %8s %10s %10s %7s %10s %7s %8s %8s %6s %9s\n", "saves", "question", "floor",
                "/floor", "listing", "/list", "bytes", "1 draw", "ratio", "peak KiB");
    // The ratios divide the medians, not the single rounds: a question at 12 ms and a floor at 10
    // ms print 1.20.
    for (const auto& r : rows)
        std::printf("  %8d %8.2fms %8.2fms %7.2f %8.2fms %7.2f %8zu %8zu %6.2f %9ld\n", r.saves,
                    r.prompt_ms, r.floor_ms, r.prompt_ms / r.floor_ms, r.listing_ms,
                    r.prompt_ms / r.listing_ms, r.bytes, r.draw, double(r.bytes) / double(r.draw),
                    r.peak);
    // Returns a copy of the row with that count, and throws if the count wasn't measured.
    auto at = [&](int n) {
        for (const auto& r : rows)
            if (r.saves == n) return r;
        throw std::runtime_error("no row");
    };
    // Peak memory is judged over the whole table, from the smallest folder to the largest. With a
    // least of 4000 KiB, the limit for the most is 4400 KiB.
    long least = rows.front().peak, most = rows.front().peak;
    for (const auto& r : rows) {
        least = std::min(least, r.peak);
        most = std::max(most, r.peak);
    }
    const Row ten = at(10), many = at(10000);
    // Each entry gives a name, the measured value, its limit, the unit, a remark and the reference
    // the limit is derived from. With 10 saves and a floor of 10 ms the limit is 10.5 ms; the
    // 10,000 row is held against the listing instead of the floor.
    bench::print_figures({
        {"time to the question, 10 saves", ten.prompt_ms, 1.05 * ten.floor_ms, "ms",
         "against 1.05 x the floor", ten.floor_ms},
        {"the same, 10,000 saves", many.prompt_ms, 1.1 * many.listing_ms, "ms",
         "against 1.1 x the listing alone: the start grows no faster than the listing",
         many.listing_ms},
        {"terminal bytes, 10,000 saves", double(many.bytes), 1.2 * double(many.draw), "bytes",
         "against 1.2 x one draw of the final screen", double(many.draw)},
        {"program peak, most over the table", double(most), 1.1 * double(least), "KiB",
         "against 1.1 x the least: flat", double(least)},
    });
}

// The main process's system calls while keys are typed one at a time at the file question.
void calls_per_key() {
    bench::heading("5b. System calls per typed key (strace, all calls of the program)");
    if (bench::strace_program().empty()) {
        bench::note("not measured (no usable strace)");
        return;
    }
    // Forty keys bring the cursor to column 52, so the typed name stays on one line of the
    // 80-column screen.
    constexpr int Keys = 40;
    // The trace goes to a folder of its own, so it doesn't turn up in the folder the program
    // lists.
    e2e::TempDir dir, logs;
    bench::write_save(dir, "save.gsv", {1});
    e2e::PtyOptions o;
    o.child.argv = bench::traced(logs.file("keys"), {bench::Veroedit});
    o.child.cwd = dir.path();
    e2e::PtySession s(o);
    if (!s.wait_until(at_file_question)) throw std::runtime_error("no file question\n" + s.dump());
    std::string typed;
    for (int i = 0; i < Keys; ++i) {
        typed += static_cast<char>('a' + i % 26);
        s.send(typed.substr(typed.size() - 1));
        // The next key waits until this one shows (after the first, column 13). Sent in a burst,
        // several keys could arrive in one read, and the count of reads below would no longer
        // match the count of keys.
        if (!s.wait_until([&](const e2e::PtySession& p) {
                return p.cursor().col == 12 + static_cast<int>(typed.size());
            }))
            throw std::runtime_error("a key did not show\n" + s.dump());
    }
    // Esc empties the typed name, which puts the cursor back in column 12. Its read marks the end
    // of the measured span, and the quit that follows starts on an empty line.
    s.send("\x1b");
    s.wait_until([](const e2e::PtySession& p) { return p.cursor().col == 12; });
    s.send("q\r");
    s.wait_exit();
    auto calls = bench::main_process_calls(logs.file("keys"), bench::Veroedit);
    // From the read of the first typed key to the read of the Esc after the last.
    std::size_t first = calls.size(), last = calls.size();
    int reads = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& c = calls[i];
        // Only reads from standard input that returned at least one byte count as keys. Reads of
        // other files, failed reads and the end of input are passed over.
        if (c.name != "read" || c.args.empty() || c.args[0] != "0" || c.ret <= 0) continue;
        if (reads == 0) first = i;
        // This test comes before the increment: when forty reads are already counted, the one at
        // hand is the forty-first, the Esc.
        if (reads == Keys) {
            last = i;
            break;
        }
        ++reads;
    }
    if (last == calls.size()) throw std::runtime_error("the trace shows fewer reads than keys");
    // The wait before the Esc's read belongs to it, not to the last key.
    std::size_t n = last - first;
    if (last > 0 && calls[last - 1].name.find("poll") != std::string::npos) --n;
    // The added one is the wait before the first key's read, which lies just outside the span.
    // With a wait, a read and a write per key, the span holds 120 calls, 119 without the Esc's
    // wait, and 120 again with the one added: 120 / 40 = 3.
    bench::print_figures({{"system calls per typed key", double(n + 1) / Keys, 3, "calls",
                           "a wait, the read, one write"}});
}

} // namespace

// A failure in either part is thrown up to here. One in the table also skips the key count, while
// lines already printed stay.
int main() {
    try {
        scale_table();
        calls_per_key();
    } catch (const std::exception& e) {
        std::cerr << "bench_scale: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
