// Peak memory: the resident set of the whole program after a scripted session (getrusage of
// the children, so the listing command it runs counts too), of the program alone at its last
// question, and of a trivial C++ program and /bin/true for scale.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/dialogue.hpp"
#include "process.hpp"
#include "pty_session.hpp"
#include "support.hpp"

namespace {

const std::string Trivial = TRIVIAL_BINARY;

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
long terminal_session_peak(const e2e::TempDir& dir) {
    e2e::PtyOptions o;
    o.child.argv = {bench::Veroedit};
    o.child.cwd = dir.path();
    e2e::PtySession s(o);
    // Each answer once its question shows: the cursor stands visible behind a "? ".
    std::size_t seen = 0;
    auto asked = [&](const e2e::PtySession& p) {
        if (p.output().size() == seen) return false;
        e2e::CursorState c = p.cursor();
        std::string row = p.row_raw(c.row);
        return c.visible && c.col > 2 && row.compare(c.col - 3, 2, "? ") == 0;
    };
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

} // namespace

int main() {
    try {
        e2e::TempDir dir;
        std::string script;
        for (const auto& a : Answers) script += a + "\n";
        auto fresh = [&] {
            bench::write_save(dir, "save.gsv", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        };
        fresh();
        long whole = children_maxrss([&] { run_ok({bench::Veroedit}, dir, script); });
        fresh();
        long alone = terminal_session_peak(dir);
        long listing = children_maxrss([&] {
            run_ok({"/bin/sh", "-c", std::string(app::ListingCommand)}, dir);
        });
        long trivial = children_maxrss([&] { run_ok({Trivial}, dir); });
        long true_kib = children_maxrss([&] { run_ok({"/bin/true"}, dir); });

        bench::heading("4. Peak memory (resident set, KiB)");
        bench::note("limit: 1.1 times a trivial C++ program (a std::string in main, its C++ "
                    "runtime linked in like the program's): " +
                    std::to_string(trivial) + " KiB");
        bench::print_figures({
            {"whole program, scripted session (with its listing)", double(whole),
             1.1 * double(trivial), "KiB", "getrusage(RUSAGE_CHILDREN).ru_maxrss"},
            {"the program alone, session on a terminal", double(alone), 1.1 * double(trivial),
             "KiB", "VmHWM at its last question"},
            {"the listing command alone (/bin/sh -c ...)", double(listing), 1.1 * double(trivial),
             "KiB", "ru_maxrss"},
            {"/bin/true", double(true_kib), 1.1 * double(trivial), "KiB", "ru_maxrss"},
        });
    } catch (const std::exception& e) {
        std::cerr << "bench_memory: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
