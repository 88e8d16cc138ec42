// What the benchmark programs share: the programs they run, sample saves, strace logs read
// back into calls, and the table of figures, each printed against its limit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "make_save.hpp"
#include "mksave_lib.hpp"
#include "pty_session.hpp"

namespace bench {

inline const std::string Veroedit = VEROEDIT_BINARY;

// A save named `name` in `dir` whose first slot holds `entries`; the other slots hold a few
// items each.
void write_save(const e2e::TempDir& dir, std::string_view name,
                const std::vector<std::uint8_t>& entries);

// ---- strace

// The strace program when it is installed and allowed to trace here; empty otherwise.
const std::string& strace_program();

// One system call as strace -xx printed it.
struct Call {
    std::string name;
    std::vector<std::string> args; // top-level arguments, as printed
    long long ret = 0;             // -1 for a failure ("= -1 ENOENT ..."), or "?": -2
    std::string line;
};

// strace arguments that trace `argv` and its children into one file per process.
// Strings are printed in hex, up to `string_bytes` of each.
std::vector<std::string> traced(const std::string& log_prefix, const std::vector<std::string>& argv,
                                const std::string& syscalls = {}, int string_bytes = 64);
// The calls of the process that started `program` (its own, not its children's).
std::vector<Call> main_process_calls(const std::string& log_prefix, const std::string& program);
// The byte string of a -xx argument ("\x61\x0a" -> "a\n").
std::string unhex(std::string_view arg);
// The argument as a number (0 when it is none).
long long number(std::string_view arg);

// ---- printing

// A figure, the limit it is measured against and the reference the limit is a multiple of
// (0: the limit is its own reference, as for the counts).
struct Figure {
    std::string what;
    double measured = 0;
    double limit = 0;
    std::string unit;
    std::string note;
    double reference = 0;
};

void heading(std::string_view title);
void note(std::string_view text);
// Rows of figures: what, measured, limit, measured / limit, the reference and measured /
// reference.
void print_figures(const std::vector<Figure>& figures);
std::string fixed(double v, int decimals);
double median(std::vector<double> v);
// The lowest and the highest, as "low-high" with `decimals`.
std::string range(const std::vector<double>& v, int decimals);
// The median of the rounds' own ratios num[i] / den[i] (each round's runs taken in the same
// minute) and their range: "1.04 (1.01-1.07)".
std::string round_ratios(const std::vector<double>& num, const std::vector<double>& den);

// BENCH_EARLIER_VEROEDIT: an earlier build of the program, timed and measured in the same
// rounds as the program where it is set (empty otherwise).
const std::string& earlier_program();

// The program waits for an answer behind a "? " (the cursor visible there), with output come
// since the first `seen` bytes.
bool asks_question(const e2e::PtySession& p, std::size_t seen);

} // namespace bench
