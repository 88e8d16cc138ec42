/*
 * Builds sample saves, wraps a command in strace, turns the logs back into calls and prints
 * measurements against their limits. A traced run takes its argument vector from traced();
 * main_process_calls() then picks the program's own log out of the files left behind and parses it
 * line by line. Arguments stay as printed text until unhex() or number() decodes them. The two
 * program paths, strace's and the earlier build's, are worked out on first use and kept for the
 * rest of the process.
 */
#include "support.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "process.hpp"

namespace fs = std::filesystem;

namespace bench {

void write_save(const e2e::TempDir& dir, std::string_view name,
                const std::vector<std::uint8_t>& entries) {
    std::array<mksave::SlotSpec, mksave::Slots> slots{};
    slots[0].entries = entries;
    slots[1].entries = {1, 2, 3};
    slots[2].entries = {40, 41};
    slots[3].entries = {};
    if (!mksave::write_save_file(dir.file(name), mksave::make_save_image(slots, 11)))
        throw std::runtime_error("cannot write the save " + dir.file(name));
}

// ---- strace

namespace {

// The first executable match wins, returned with its directory; an empty string means there is
// none.
std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // For "a:b" the start goes 0, 2, then 4; that is past the size of 3 and ends the loop.
    while (at <= p.size()) {
        std::size_t colon = p.find(':', at);
        if (colon == std::string::npos) colon = p.size();
        std::string candidate = p.substr(at, colon - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    return {};
}

// Splits "a, {b, c}, [d], \"e\"" at its top-level commas.
std::vector<std::string> split_args(std::string_view s) {
    // "a, {b, c}, [d]" gives three arguments: the comma inside the braces is met at depth 1 and is
    // copied.
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    std::string cur;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            cur += c;
            // The escaped character is copied along with its backslash, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < s.size()) {
                cur += s[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '(' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '}' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            // The blank after a comma belongs to the separator; kept, it would start the next
            // argument.
            if (i + 1 < s.size() && s[i + 1] == ' ') ++i;
            continue;
        }
        cur += c;
    }
    // An empty list, as in "getpid()", yields no arguments rather than one empty one.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Takes a line only when it has the form name(arguments) = result: "close(3) = 0" becomes the name
// close, the argument 3 and the result 0. Signal notices and calls cut off before their result
// give nullopt.
std::optional<Call> parse_line(const std::string& line) {
    std::size_t open = line.find('(');
    if (open == std::string::npos || open == 0) return std::nullopt;
    for (std::size_t i = 0; i < open; ++i) {
        char c = line[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
    }
    // The closing parenthesis of the argument list.
    int depth = 0;
    // Brackets inside a quoted string must not count, or the list would seem to end early or
    // never.
    bool quoted = false;
    std::size_t close = std::string::npos;
    for (std::size_t i = open; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '(' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '}' || c == ']') {
            if (--depth == 0) {
                close = i;
                break;
            }
        }
    }
    if (close == std::string::npos) return std::nullopt;
    // Searched for from the parenthesis on, because strace pads short calls with blanks before the
    // equals sign.
    std::size_t eq = line.find(" = ", close);
    if (eq == std::string::npos) return std::nullopt;
    Call call;
    call.name = line.substr(0, open);
    call.args = split_args(std::string_view(line).substr(open + 1, close - open - 1));
    std::string ret = line.substr(eq + 3);
    // Base 0 reads decimal results and 0x addresses alike, and parsing stops at the first
    // character that does not fit, so "-1 ENOENT (...)" gives -1.
    call.ret = ret.rfind('?', 0) == 0 ? -2 : std::strtoll(ret.c_str(), nullptr, 0);
    call.line = line;
    return call;
}

// Lines that are no complete call are skipped; a file that cannot be opened gives an empty list.
std::vector<Call> read_log(const fs::path& file) {
    std::ifstream in(file);
    std::vector<Call> calls;
    for (std::string line; std::getline(in, line);)
        if (auto c = parse_line(line)) calls.push_back(std::move(*c));
    return calls;
}

} // namespace

// The search and the trial trace run once, on the first call; later calls return the stored
// answer.
const std::string& strace_program() {
    static const std::string found = [] {
        std::string p = find_in_path("strace");
        if (p.empty()) return p;
        // Tracing may be forbidden here (a container without ptrace).
        e2e::RunOptions o;
        o.child.argv = {p, "-qq", "-o", "/dev/null", "/bin/true"};
        e2e::RunResult r = e2e::run_redirected(o);
        // strace passes on the exit status of the program it ran, so 0 means that /bin/true was
        // both started and traced.
        if (!r.status || !r.status->is_exit(0)) return std::string();
        return p;
    }();
    return found;
}

// With -ff each process writes its own file, named log_prefix, a dot and the process id. An empty
// `syscalls` leaves the filter out and traces everything; a filter must include execve if
// main_process_calls() is to find the program. strace_program() becomes argv[0], so it must not be
// empty here.
std::vector<std::string> traced(const std::string& log_prefix, const std::vector<std::string>& argv,
                                const std::string& syscalls, int string_bytes) {
    std::vector<std::string> out = {
        strace_program(), "-ff", "-qq", "-xx", "-s", std::to_string(string_bytes), "-o",
        log_prefix};
    if (!syscalls.empty()) {
        out.push_back("-e");
        out.push_back("trace=" + syscalls);
    }
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<Call> main_process_calls(const std::string& log_prefix, const std::string& program) {
    fs::path prefix(log_prefix);
    // The dot keeps the prefix "run1" from also matching the logs of "run10".
    std::string stem = prefix.filename().string() + ".";
    for (const auto& e : fs::directory_iterator(prefix.parent_path())) {
        if (e.path().filename().string().rfind(stem, 0) != 0) continue;
        std::vector<Call> calls = read_log(e.path());
        // The first execve in a log decides whose it is. A child that started something else is
        // passed over, and so is a process whose attempt to start `program` failed.
        for (const auto& c : calls) {
            if (c.name != "execve" || c.args.empty()) continue;
            if (unhex(c.args[0]) == program && c.ret == 0) return calls;
            break; // another program's process
        }
    }
    throw std::runtime_error("no strace log of " + program + " under " + log_prefix);
}

// Decodes the first quoted string in the argument and stops at its closing quote, so the "..."
// that strace puts after a shortened string is ignored. Without a quote, as for NULL, the result
// is empty.
std::string unhex(std::string_view arg) {
    std::string out;
    std::size_t i = arg.find('"');
    if (i == std::string_view::npos) return out;
    for (++i; i < arg.size() && arg[i] != '"'; ++i) {
        if (arg[i] == '\\' && i + 3 < arg.size() && arg[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(std::string(arg.substr(i + 2, 2)), nullptr, 16));
            // Together with the loop's own step this passes four characters, the length of "\x61".
            i += 3;
        } else {
            out += arg[i];
        }
    }
    return out;
}

// Base 0 follows the prefix: "0x1000" gives 4096, and "0644" is read as octal and gives 420.
long long number(std::string_view arg) {
    return std::strtoll(std::string(arg).c_str(), nullptr, 0);
}

// ---- printing

void heading(std::string_view title) {
    std::cout << "\n" << title << "\n" << std::string(title.size(), '-') << "\n";
}

void note(std::string_view text) {
    std::cout << "  " << text << "\n";
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void print_figures(const std::vector<Figure>& figures) {
    std::size_t width = 10;
    for (const auto& f : figures) width = std::max(width, f.what.size());
    // Whole values print bare and others with three decimals: 12 gives "12", 12.5 gives "12.500".
    auto num = [](double v) {
        return v == static_cast<double>(static_cast<long long>(v)) && v < 1e12 ? fixed(v, 0)
                                                                               : fixed(v, 3);
    };
    char buf[640];
    std::snprintf(buf, sizeof buf, "  %-*s %12s %12s %8s %12s %8s  %s", static_cast<int>(width), "",
                  "measured", "limit", "/ limit", "reference", "/ ref", "");
    std::cout << buf << "\n";
    for (const auto& f : figures) {
        // With measured 50, limit 100 and reference 40 the ratios are 0.50 and 1.25; without a
        // reference both are 0.50. A limit of 0 prints "-" instead of dividing by it.
        const double reference = f.reference > 0 ? f.reference : f.limit;
        std::string ratio = f.limit > 0 ? fixed(f.measured / f.limit, 2) : "-";
        std::string to_reference = reference > 0 ? fixed(f.measured / reference, 2) : "-";
        std::string tail = f.unit;
        if (!f.note.empty()) tail += (tail.empty() ? "" : "  ") + f.note;
        // snprintf cuts a row that is longer than the buffer, so a long note loses its end.
        std::snprintf(buf, sizeof buf, "  %-*s %12s %12s %8s %12s %8s  %s", static_cast<int>(width),
                      f.what.c_str(), num(f.measured).c_str(), num(f.limit).c_str(), ratio.c_str(),
                      f.reference > 0 ? num(f.reference).c_str() : "(the limit)",
                      to_reference.c_str(), tail.c_str());
        std::cout << buf << "\n";
    }
}

// Takes a copy, so sorting leaves the caller's order of rounds alone, which round_ratios() pairs
// by index. An even count averages the middle two: 1, 2, 4, 10 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string range(const std::vector<double>& v, int decimals) {
    if (v.empty()) return "-";
    auto [low, high] = std::minmax_element(v.begin(), v.end());
    return fixed(*low, decimals) + "-" + fixed(*high, decimals);
}

std::string round_ratios(const std::vector<double>& num, const std::vector<double>& den) {
    std::vector<double> r;
    for (std::size_t i = 0; i < num.size() && i < den.size(); ++i) r.push_back(num[i] / den[i]);
    return fixed(median(r), 2) + " (" + range(r, 2) + ")";
}

// The environment is read once, so a change made after the first call is not seen.
const std::string& earlier_program() {
    static const std::string path = [] {
        const char* p = std::getenv("BENCH_EARLIER_VEROEDIT");
        return std::string(p ? p : "");
    }();
    return path;
}

bool asks_question(const e2e::PtySession& p, std::size_t seen) {
    if (p.output().size() == seen) return false;
    e2e::CursorState c = p.cursor();
    std::string row = p.row_raw(c.row);
    // Columns count from 1, so the two cells left of the cursor start at index col - 3: after
    // "Filename ? " the cursor is in column 12 and the match is at index 9. The test for col > 2
    // keeps that index from going negative.
    return c.visible && c.col > 2 && row.compare(c.col - 3, 2, "? ") == 0;
}

} // namespace bench
