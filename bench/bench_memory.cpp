// Peak memory: the program alone at its last question, against a program that only runs the
// listing and asks (and, for scale, a trivial C++ program linked the same way); the program's peak
// after 1,000 and 100,000 scripted changes (flat); and, for scale, the whole scripted session with
// the listing command it runs, the listing command alone and /bin/true. The resident set moves by
// some tens of KiB from run to run (which pages of the shared libraries a start maps in), so each
// figure is a median.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/dialogue.hpp"
#include "edit_script.hpp"
#include "platform/posix/shell.hpp"
#include "process.hpp"
#include "pty_session.hpp"
#include "support.hpp"

namespace {

const std::string Trivial = TRIVIAL_BINARY;
const std::string Floor = FLOOR_BINARY;

const std::vector<std::string> Answers = {"save.gsv", "1", "a", "n", "d",  "17", "c",
                                          "3",        "n", "p", "d", "20", "q"};

// ru_maxrss (KiB) of what `body` runs, measured in a fresh process so that nothing run
// before counts.
long children_maxrss(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        long kib = -1;
        try {
            body();
            rusage ru{};
            if (::getrusage(RUSAGE_CHILDREN, &ru) == 0) kib = ru.ru_maxrss;
        } catch (const std::exception& e) {
            std::cerr << "bench_memory: " << e.what() << "\n";
        }
        ssize_t ignored = ::write(fds[1], &kib, sizeof kib);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    long kib = -1;
    if (::read(fds[0], &kib, sizeof kib) != sizeof kib) kib = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (kib < 0) throw std::runtime_error("a memory measurement failed");
    return kib;
}

void run_ok(const std::vector<std::string>& argv, const e2e::TempDir& dir,
            const std::string& input = {}) {
    e2e::RunOptions o;
    o.child.argv = argv;
    o.child.cwd = dir.path();
    o.input = input;
    e2e::RunResult r = e2e::run_redirected(o);
    if (!r.status || !r.status->is_exit(0)) throw std::runtime_error(argv[0] + " failed");
}

// VmHWM of a running process, in KiB.
long peak_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    throw std::runtime_error("no VmHWM for the program");
}

// The same session on a pseudo-terminal; the program's own peak just before "q".
long terminal_session_peak(const e2e::TempDir& dir, const std::string& program) {
    e2e::PtyOptions o;
    o.child.argv = {program};
    o.child.cwd = dir.path();
    e2e::PtySession s(o);
    // Each answer once its question shows: the cursor stands visible behind a "? ".
    std::size_t seen = 0;
    auto asked = [&](const e2e::PtySession& p) { return bench::asks_question(p, seen); };
    long peak = 0;
    for (const auto& a : Answers) {
        if (!s.wait_until(asked)) throw std::runtime_error("no question\n" + s.dump());
        s.wait_until([](const e2e::PtySession&) { return false; }, std::chrono::milliseconds(15));
        seen = s.output().size();
        if (a == "q") peak = peak_of(s.pid());
        s.send(a + "\r");
    }
    if (!s.wait_exit() || !s.status()->is_exit(0))
        throw std::runtime_error("the terminal session did not end\n" + s.dump());
    return peak;
}

// The floor program's peak at its question: it runs the listing as the program does and asks,
// and does nothing else. What no program that lists the saves and asks can go below.
long floor_peak(const e2e::TempDir& dir) {
    e2e::PtyOptions o;
    o.child.argv = {Floor, std::string(plat::PosixListingCommand)};
    o.child.cwd = dir.path();
    e2e::PtySession s(o);
    auto asked = [](const e2e::PtySession& p) { return bench::asks_question(p, 0); };
    if (!s.wait_until(asked)) throw std::runtime_error("no question from the floor\n" + s.dump());
    long peak = peak_of(s.pid());
    s.send("q\r");
    if (!s.wait_exit() || !s.status()->is_exit(0))
        throw std::runtime_error("the floor program did not end well\n" + s.dump());
    return peak;
}

// A process state letter from /proc/PID/stat ('S' sleeping, 'R' running, ...).
char state_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// The program's own peak over `changes` scripted changes, answered through a pipe and its
// output thrown away: VmHWM once it has taken the whole script but the final "q" and waits.
long scripted_peak(const e2e::TempDir& dir, int changes) {
    bench::write_save(dir, "save.gsv", bench::full_pack());
    std::string script = bench::change_script(changes);
    const std::string quit = "q\n";
    script.resize(script.size() - quit.size());
    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.path().c_str()) != 0 || null < 0) ::_exit(126);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::close(null);
        ::execl(bench::Veroedit.c_str(), bench::Veroedit.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    auto send = [&](const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t w = ::write(in[1], bytes.data() + at, bytes.size() - at);
            if (w <= 0) throw std::runtime_error("the program stopped reading its script");
            at += static_cast<std::size_t>(w);
        }
    };
    send(script);
    // Waiting: nothing left in the pipe and asleep at two looks 20 ms apart.
    int quiet = 0;
    while (quiet < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int left = 0;
        ::ioctl(in[1], FIONREAD, &left);
        quiet = left == 0 && state_of(pid) == 'S' ? quiet + 1 : 0;
    }
    long peak = peak_of(pid);
    send(quit);
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the scripted run did not end well");
    return peak;
}

double median_of(int runs, const std::function<long()>& measure) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) v.push_back(double(measure()));
    return bench::median(v);
}

std::string median_and_range(const std::vector<double>& v) {
    return bench::fixed(bench::median(v), 0) + " (" + bench::range(v, 0) + ")";
}

} // namespace

int main() {
    try {
        e2e::TempDir dir;
        std::string script;
        for (const auto& a : Answers) script += a + "\n";
        auto fresh = [&] {
            bench::write_save(dir, "save.gsv", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        };
        const std::string& earlier = bench::earlier_program();
        // The program and its reference in turn, each round a fresh start of both; the trivial
        // program (for scale) in the same rounds.
        constexpr int Rounds = 9;
        std::vector<double> alone, floor, trivial, earlier_alone;
        for (int round = 0; round < Rounds; ++round) {
            fresh();
            alone.push_back(double(terminal_session_peak(dir, bench::Veroedit)));
            floor.push_back(double(floor_peak(dir)));
            trivial.push_back(double(children_maxrss([&] { run_ok({Trivial}, dir); })));
            if (!earlier.empty()) {
                fresh();
                earlier_alone.push_back(double(terminal_session_peak(dir, earlier)));
            }
        }
        constexpr int ScaleRuns = 7;
        double whole = median_of(ScaleRuns, [&] {
            fresh();
            return children_maxrss([&] { run_ok({bench::Veroedit}, dir, script); });
        });
        double listing = median_of(ScaleRuns, [&] {
            return children_maxrss([&] {
                run_ok({"/bin/sh", "-c", std::string(plat::PosixListingCommand)}, dir);
            });
        });
        double true_kib = median_of(
            ScaleRuns, [&] { return children_maxrss([&] { run_ok({"/bin/true"}, dir); }); });
        // 1,000 and 100,000 changes in turn.
        constexpr int LongRounds = 7;
        e2e::TempDir quick(e2e::TempDir::InMemory::Preferred);
        std::vector<double> few, many;
        for (int round = 0; round < LongRounds; ++round) {
            few.push_back(double(scripted_peak(quick, 1000)));
            many.push_back(double(scripted_peak(quick, 100000)));
        }

        const double floor_kib = bench::median(floor), few_kib = bench::median(few);
        bench::heading("4. Peak memory (resident set, KiB)");
        bench::note("limit: 1.1 times the reference, the floor program at its question "
                    "(bench_listing_floor: runs the listing as the program does and asks, linked "
                    "with the program's options); VmHWM, medians of " +
                    std::to_string(Rounds) + " rounds, the program and the floor in turn");
        std::vector<bench::Figure> rows = {
            {"the program alone, session on a terminal", bench::median(alone), 1.1 * floor_kib,
             "KiB", "VmHWM at its last question", floor_kib},
        };
        if (!earlier.empty())
            rows.push_back({"an earlier build, the same session", bench::median(earlier_alone),
                            1.1 * floor_kib, "KiB", earlier, floor_kib});
        rows.push_back({"the program after 100,000 scripted changes", bench::median(many),
                        1.1 * few_kib, "KiB",
                        "against its peak after 1,000, flat; medians of " +
                            std::to_string(LongRounds) + ", in turn",
                        few_kib});
        bench::print_figures(rows);
        bench::note("the program / the floor round by round " + bench::round_ratios(alone, floor) +
                    "; the program / the trivial program " + bench::round_ratios(alone, trivial));
        bench::note("over the rounds: the program " + median_and_range(alone) + ", the floor " +
                    median_and_range(floor) + ", a trivial C++ program linked the same way " +
                    median_and_range(trivial) + " (ru_maxrss); after 1,000 changes " +
                    median_and_range(few) + ", after 100,000 " + median_and_range(many));
        if (!earlier.empty())
            bench::note("the earlier build " + median_and_range(earlier_alone) +
                        "; the program / the earlier build round by round " +
                        bench::round_ratios(alone, earlier_alone));
        bench::note(
            "for scale (ru_maxrss, medians of " + std::to_string(ScaleRuns) +
            "): the whole scripted session with the listing command it runs " +
            bench::fixed(whole, 0) + " KiB, which is the listing's own peak (the command alone: " +
            bench::fixed(listing, 0) + " KiB); /bin/true " + bench::fixed(true_kib, 0) + " KiB");
    } catch (const std::exception& e) {
        std::cerr << "bench_memory: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
