// Scripted throughput: changes answered from a redirected input, against a baseline that makes
// the same file calls without a dialogue, in a folder on a tmpfs (10,000 changes: the sync is
// cheap and the program's own work shows) and in one on a disk (2,000: the sync dominates); and
// the time to the first question against a program that only runs the listing and asks.
// BENCH_EARLIER_VEROEDIT=/path/to/veroedit adds an earlier build of the program to the rows,
// timed in the same rounds.
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/vfs.h>
#include <utility>
#include <vector>

#include "app/dialogue.hpp"
#include "edit_script.hpp"
#include "platform/posix/shell.hpp"
#include "process.hpp"
#include "pty_session.hpp"
#include "support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Both paths come from the build as string literals. The baseline serves the throughput sections,
// the floor the time to the first question.
const std::string Baseline = BASELINE_BINARY;
const std::string Floor = FLOOR_BINARY;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One complete run with redirected input. A missing status or a nonzero exit throws with the
// program's error output, so the callers need no checks of their own and no time of a failed run
// gets into the samples.
e2e::RunResult run(const std::vector<std::string>& argv, const e2e::TempDir& dir,
                   const std::string& input) {
    e2e::RunOptions o;
    o.child.argv = argv;
    o.child.cwd = dir.path();
    o.input = input;
    o.stdin_from = e2e::StdinFrom::File;
    // A generous limit, meant to end a hung run and not to judge a slow one.
    o.deadline = std::chrono::minutes(10);
    e2e::RunResult r = e2e::run_redirected(o);
    if (!r.status || !r.status->is_exit(0)) throw std::runtime_error(argv[0] + " failed: " + r.err);
    return r;
}

// Whether a path names the save file (the program opens it by its whole name).
bool names_save(const std::string& path) {
    // The length test comes first because the subtraction would wrap around on a shorter path. The
    // slash is part of the match, so "/tmp/x/save.gsv" fits, while "mysave.gsv" or a bare
    // "save.gsv" doesn't.
    return path.size() >= 9 && path.compare(path.size() - 9, 9, "/save.gsv") == 0;
}

// Every call on the save file, in order, from the working folder's look-up to the close, and
// every change of the signal mask meanwhile (the hold around each edit's writes): each with the
// arguments that say what it does (the offsets, the locks' kinds and ranges, the flags, the
// mask's change), but not the bytes, the stat buffers or the mask found before.
std::vector<std::string> file_sequence(const std::vector<bench::Call>& calls) {
    // The calls are turned into text so that two traces can be compared line by line. The loop has
    // two phases: until the save is opened only the look-up of the folder is kept, and from then
    // on the calls that concern the open file.
    std::vector<std::string> seq;
    std::string fd;
    // Joins the call's name with its arguments from index `from` on, leaving out the one at index
    // `skip`. Starting at 1 drops the descriptor, whose number may differ between the two
    // programs. Quoted arguments are decoded first, so that names read as text in an error
    // message.
    auto describe = [](const bench::Call& c, std::size_t from, std::size_t skip) {
        std::string s = c.name;
        for (std::size_t i = from; i < c.args.size(); ++i)
            if (i != skip)
                s += " " + (c.args[i].front() == '"' ? bench::unhex(c.args[i]) : c.args[i]);
        return s;
    };
    // The largest size_t, which no argument index reaches, so nothing is skipped.
    constexpr std::size_t None = ~std::size_t{0};
    for (const auto& c : calls) {
        if (fd.empty()) {
            if (c.name == "getcwd") {
                seq.push_back(c.name);
            } else if (c.name == "openat" && c.args.size() > 2 && c.ret >= 0 &&
                       names_save(bench::unhex(c.args[1]))) {
                // Kept as text, because the traced arguments it is compared with are text. Setting
                // it starts the second phase. A failed open is ignored, since its result is no
                // descriptor.
                fd = std::to_string(c.ret);
                seq.push_back(describe(c, 1, None));
            }
            continue;
        }
        // A look-up by name doesn't carry the save's descriptor as its first argument, so the path
        // has to be compared instead.
        const bool by_name = (c.name == "newfstatat" || c.name == "statx") && c.args.size() > 1 &&
                             names_save(bench::unhex(c.args[1]));
        // This must come before the descriptor test: the first argument here says how the mask
        // changes, and the test would drop the call.
        if (c.name == "rt_sigprocmask") {
            seq.push_back(describe(c, 0, 2)); // how and the set, not the old mask
            continue;
        }
        if (!by_name && (c.args.empty() || c.args[0] != fd)) continue;
        // The arguments are descriptor, buffer, length and offset, so starting at 2 leaves out the
        // bytes.
        if (c.name == "pread64" || c.name == "pwrite64")
            seq.push_back(describe(c, 2, None)); // the length and the offset
        else if (c.name == "newfstatat" || c.name == "statx")
            seq.push_back(describe(c, 0, 2)); // all but the stat buffer
        else
            seq.push_back(describe(c, 1, None));
        // Stopping at the close matters because the system may give the same number to another
        // file opened later.
        if (c.name == "close") break;
    }
    return seq;
}

// The baseline's file calls equal the program's for a short script (strace of both).
std::string compare_calls() {
    // Without strace the benchmark still runs. The returned text ends up in the baseline note of
    // each throughput section, so the output says that the comparison wasn't made.
    if (bench::strace_program().empty()) return "not checked (no usable strace)";
    constexpr int Edits = 20;
    // The traces are written to a second folder, apart from the one the programs work in.
    e2e::TempDir dir, logs;
    bench::write_save(dir, "save.gsv", bench::full_pack());
    run(bench::traced(logs.file("program"), {bench::Veroedit}), dir, bench::change_script(Edits));
    auto program = file_sequence(bench::main_process_calls(logs.file("program"), bench::Veroedit));
    // The first run has changed the save, so it is written afresh and both programs start from the
    // same bytes.
    bench::write_save(dir, "save.gsv", bench::full_pack());
    run(bench::traced(logs.file("baseline"), {Baseline, "save.gsv", std::to_string(Edits)}), dir,
        "");
    auto baseline = file_sequence(bench::main_process_calls(logs.file("baseline"), Baseline));
    // Two empty sequences would be equal and prove nothing, so an empty one counts as a failure.
    if (program.empty() || program != baseline) {
        // Finds the first call that differs. If one sequence is just the start of the other, i
        // stops at the shorter one's length: with 5 and 6 calls, the message names call 6 and
        // shows "nothing" for the shorter side.
        std::size_t i = 0;
        while (i < program.size() && i < baseline.size() && program[i] == baseline[i]) ++i;
        auto nth = [i](const std::vector<std::string>& v) {
            return i < v.size() ? v[i] : std::string("nothing");
        };
        throw std::runtime_error("the baseline's file calls differ from the program's (" +
                                 std::to_string(program.size()) + " and " +
                                 std::to_string(baseline.size()) + " calls; call " +
                                 std::to_string(i + 1) + ": " + nth(program) + " against " +
                                 nth(baseline) + ")");
    }
    return "checked with strace: for " + std::to_string(Edits) + " changes both make the same " +
           std::to_string(program.size()) +
           " calls on the save and the signal mask (offsets, locks, flags, the name, the hold "
           "around the writes) in the same order";
}

// The kind of file system a folder is on, for the headings.
std::string file_system_of(const std::string& path) {
    struct statfs st {};
    // The result is only used in a heading, so a failed look-up gives a text and doesn't stop the
    // benchmark.
    if (::statfs(path.c_str(), &st) != 0) return "unknown file system";
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext2/3/4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794c7630: return "overlayfs";
    default:
        // A kind not listed above is shown by its number in hex. The buffer of 20 has room for the
        // 16 digits of a 64-bit value.
        return "file system 0x" + [&] {
            char hex[20];
            std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(st.f_type));
            return std::string(hex);
        }();
    }
}

// Thousands with a comma, as the headings write them: 10,000.
std::string count_text(int n) {
    const std::string digits = std::to_string(n);
    std::string s;
    // A comma goes in wherever the digits still to come are a multiple of three: for 10000 that is
    // at i = 2, with three left. The test on i keeps 100000 from starting with a comma. Counts are
    // expected to be positive.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

// Times `changes` edits by the program, the baseline and, if one is set, the earlier build, in
// turn within each round. `factor` times the baseline's median is the limit, and `checked` is the
// text from compare_calls. Nothing is printed until the resulting files have been compared.
void throughput(const std::string& section, const e2e::TempDir& dir, int changes, double factor,
                const std::string& checked) {
    constexpr int Rounds = 9;
    const std::string script = bench::change_script(changes);
    const std::string& earlier = bench::earlier_program();
    std::vector<double> program_ms, baseline_ms, earlier_ms;
    std::vector<std::uint8_t> program_result, baseline_result;
    std::size_t log_bytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Each run starts from a freshly written save, since the one before has changed it. The
        // writing happens before the clock is started.
        bench::write_save(dir, "save.gsv", bench::full_pack());
        auto t0 = Clock::now();
        e2e::RunResult r = run({bench::Veroedit}, dir, script);
        // The sample is taken before the save is read back, so the comparison of results costs no
        // measured time.
        program_ms.push_back(ms_since(t0));
        log_bytes = r.out.size();
        program_result = mksave::read_save_file(dir.file("save.gsv"));

        bench::write_save(dir, "save.gsv", bench::full_pack());
        t0 = Clock::now();
        run({Baseline, "save.gsv", std::to_string(changes)}, dir, "");
        baseline_ms.push_back(ms_since(t0));
        baseline_result = mksave::read_save_file(dir.file("save.gsv"));

        if (!earlier.empty()) {
            bench::write_save(dir, "save.gsv", bench::full_pack());
            t0 = Clock::now();
            run({earlier}, dir, script);
            earlier_ms.push_back(ms_since(t0));
            // The earlier build is compared in every round, with what the program left in the same
            // round. The baseline is compared once, after the loop, on the last round's files.
            if (mksave::read_save_file(dir.file("save.gsv")) != program_result)
                throw std::runtime_error("the earlier program left other bytes in the file");
        }
    }
    if (program_result != baseline_result)
        throw std::runtime_error("the baseline did not leave the file as the program did");
    // Equal files only show that both programs did the same. This tests the result itself, so an
    // error they share in the sum is noticed too.
    if (!mksave::slot_consistent(program_result, 1))
        throw std::runtime_error("the changes left the slot's sum wrong");

    double p = bench::median(program_ms), b = bench::median(baseline_ms);
    const std::string edits = count_text(changes);
    bench::heading(section + ": " + edits +
                   " changes, redirected input and output, in a folder on " +
                   file_system_of(dir.path()) + " (" + dir.path() + ")");
    bench::note("limit: " + bench::fixed(factor, 2) +
                " times the reference, a baseline program making the same file calls with no "
                "dialogue; medians of " +
                std::to_string(Rounds) + " runs each, taken in turn");
    bench::note("baseline: " + checked + "; both leave the same bytes in the file");
    // With a baseline of 100 ms and a factor of 1.4 the limit is 140 ms. The second row divides
    // value, limit and reference by the number of changes, so for 10,000 changes it compares with
    // 0.014 ms and always comes out like the first.
    std::vector<bench::Figure> rows = {
        {"wall time, " + edits + " changes", p, factor * b, "ms", "", b},
        {"per change", p / changes, factor * b / changes, "ms", "", b / changes},
    };
    // The earlier build is held to the same limit as the program, which puts both rows on one
    // scale. Its samples exist only if a path was set, hence the test here and further down.
    if (!earlier.empty())
        rows.push_back({"an earlier build, " + edits + " changes", bench::median(earlier_ms),
                        factor * b, "ms", earlier, b});
    bench::print_figures(rows);
    // Position i in both vectors is the same round, so these ratios compare neighbouring runs and
    // show a spread that the medians hide.
    bench::note("over the rounds: program " + bench::range(program_ms, 1) + " ms, baseline " +
                bench::range(baseline_ms, 1) + " ms; the program / the baseline round by round " +
                bench::round_ratios(program_ms, baseline_ms));
    if (!earlier.empty())
        bench::note("the program / the earlier build round by round " +
                    bench::round_ratios(program_ms, earlier_ms) +
                    "; the earlier build / the baseline " +
                    bench::round_ratios(earlier_ms, baseline_ms));
    bench::note("the program's log for the run: " + std::to_string(log_bytes) +
                " bytes (each change prints the first page of the item list and the inventory)");
}

// The time from the start of `program` to "Filename ? " on a pseudo-terminal.
double to_question(const std::string& program, const std::vector<std::string>& args,
                   const e2e::TempDir& dir) {
    // The time covers the start of the program as well, as the clock is read before the session is
    // built.
    e2e::PtyOptions o;
    o.child.argv = {program};
    o.child.argv.insert(o.child.argv.end(), args.begin(), args.end());
    o.child.cwd = dir.path();
    auto t0 = Clock::now();
    e2e::PtySession s(o);
    // Looks for the question on any row, where find_row gives 0 if there is none. The cursor must
    // be visible too, so a screen still being drawn doesn't count.
    bool ok = s.wait_until([](const e2e::PtySession& p) {
        return p.cursor().visible &&
               p.find_row([](const std::string& r) { return r == "Filename ?"; }) != 0;
    });
    // Read before the result is looked at, so that nothing but the wait is in the time.
    double ms = ms_since(t0);
    if (!ok) throw std::runtime_error("no file question from " + program + "\n" + s.dump());
    s.send("q\r");
    // The program is gone before the function returns, so it can't slow the next timed run.
    s.wait_exit();
    return ms;
}

// Compares the program with the floor in a folder of two saves. The listing alone is timed as
// well, but only for a note: the limit rests on the floor.
void first_prompt() {
    constexpr int Rounds = 15;
    constexpr double Factor = 1.05;
    e2e::TempDir dir;
    bench::write_save(dir, "save.gsv", {1, 2, 3});
    bench::write_save(dir, "other.gsv", {4});
    const std::string& earlier = bench::earlier_program();
    const std::string listing_command(plat::PosixListingCommand);
    std::vector<double> prompt_ms, floor_ms, listing_ms, earlier_ms;
    for (int round = 0; round < Rounds; ++round) {
        prompt_ms.push_back(to_question(bench::Veroedit, {}, dir));
        floor_ms.push_back(to_question(Floor, {listing_command}, dir));
        {
            e2e::PtyOptions o;
            o.child.argv = {"/bin/sh", "-c", listing_command};
            o.child.cwd = dir.path();
            // Gives the listing the width named in the heading below, 80 columns.
            o.child.env = {"COLUMNS=80"};
            auto t0 = Clock::now();
            e2e::PtySession s(o);
            auto st = s.wait_exit();
            // Unlike the other samples, this one ends when the command exits, because the listing
            // asks no question.
            listing_ms.push_back(ms_since(t0));
            if (!st || !st->is_exit(0)) throw std::runtime_error("the listing failed");
        }
        // Without an earlier build this vector stays empty, so each later use of it sits behind
        // the same test.
        if (!earlier.empty()) earlier_ms.push_back(to_question(earlier, {}, dir));
    }
    // The one reference for both rows: a floor of 4 ms allows 4.2 ms.
    const double floor = bench::median(floor_ms);
    bench::heading("3b. Time to the first question (\"Filename ? \" on an 80x25 pseudo-terminal, "
                   "2 saves)");
    bench::note("limit: " + bench::fixed(Factor, 2) +
                " times the reference, the floor program (bench_listing_floor: runs the listing "
                "as the program does, copies it to the terminal and asks); medians of " +
                std::to_string(Rounds) + " runs each, taken in turn");
    std::vector<bench::Figure> rows = {
        {"time to \"Filename ? \"", bench::median(prompt_ms), Factor * floor, "ms", "", floor},
    };
    if (!earlier.empty())
        rows.push_back(
            {"an earlier build", bench::median(earlier_ms), Factor * floor, "ms", earlier, floor});
    bench::print_figures(rows);
    bench::note("over the rounds: program " + bench::range(prompt_ms, 2) + " ms, floor " +
                bench::range(floor_ms, 2) + " ms; the program / the floor round by round " +
                bench::round_ratios(prompt_ms, floor_ms));
    bench::note("for scale: the listing command alone (/bin/sh -c, the program's own command "
                "line, on a pseudo-terminal too) " +
                bench::fixed(bench::median(listing_ms), 2) + " ms; the program / the listing " +
                bench::round_ratios(prompt_ms, listing_ms));
    if (!earlier.empty())
        bench::note("the program / the earlier build round by round " +
                    bench::round_ratios(prompt_ms, earlier_ms));
}

} // namespace

int main() {
    try {
        // Comes first because the limits below are worth something only if the baseline makes the
        // same calls. A difference throws here, before any time is spent on the long runs.
        std::string checked = compare_calls();
        e2e::TempDir in_memory(e2e::TempDir::InMemory::Preferred);
        throughput("3. Scripted throughput", in_memory, 10000, 1.4, checked);
        // TMPDIR, else /tmp: a disk on most machines (the heading says which it is).
        e2e::TempDir on_disk;
        // Fewer changes and a tighter factor than in memory: the syncs take up most of the time in
        // both programs here, so the program's own work is a smaller share of it.
        throughput("3a. Scripted throughput on a disk", on_disk, 2000, 1.25, checked);
        first_prompt();
    } catch (const std::exception& e) {
        std::cerr << "bench_throughput: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
