// File syscalls: the real program under strace, answering keys on a pseudo-terminal; the calls
// on the save file per add, per change and per listing of the inventory, against one call per
// byte the layout needs, and whatever else happens on the edit path.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.hpp"
#include "pty_session.hpp"
#include "support.hpp"

namespace {

using bench::Call;
using mksave::Copy;

// Calls that name a file by its path; none belongs on the edit path.
const std::set<std::string> PathCalls = {
    "open",       "openat",    "openat2",    "creat",     "stat",       "lstat",
    "newfstatat", "statx",     "access",     "faccessat", "faccessat2", "readlink",
    "readlinkat", "unlink",    "unlinkat",   "rename",    "renameat",   "renameat2",
    "truncate",   "mkdir",     "mkdirat",    "chmod",     "fchmodat",   "chown",
    "fchownat",   "utimensat", "getdents64", "getcwd",    "sync",       "syncfs"};

struct Segment {
    std::vector<const Call*> calls;
};

// What a segment did, by kind.
struct Tally {
    std::vector<long long> preads, pwrites; // file offsets
    int syncs = 0;
    int locks = 0;    // fcntl: taking and releasing the edit's or the listing's lock
    int reserves = 0; // fallocate of the edit's bytes
    std::map<std::string, int> other_file; // other calls on the save file, or by path
    std::map<std::string, int> rest;       // everything else
};

// The calls on the save file's descriptor while it is open.
std::set<const Call*> OnFile;

Tally tally(const std::vector<const Call*>& calls) {
    Tally t;
    for (const Call* c : calls) {
        bool on_file = OnFile.count(c) != 0;
        if (on_file && c->name == "pread64" && c->args.size() == 4)
            t.preads.push_back(bench::number(c->args[3]));
        else if (on_file && c->name == "pwrite64" && c->args.size() == 4)
            t.pwrites.push_back(bench::number(c->args[3]));
        else if (on_file && c->name == "fdatasync")
            ++t.syncs;
        else if (on_file && c->name == "fcntl")
            ++t.locks;
        else if (on_file && c->name == "fallocate")
            ++t.reserves;
        else if (on_file || PathCalls.count(c->name))
            ++t.other_file[c->name];
        else
            ++t.rest[c->name + (c->args.empty() ? "" : "(" + c->args[0] + ")")];
    }
    return t;
}

std::string listed(const std::map<std::string, int>& m) {
    if (m.empty()) return "none";
    std::string s;
    for (const auto& [name, n] : m) s += (s.empty() ? "" : ", ") + name + " x" + std::to_string(n);
    return s;
}

long long at(int relative, Copy copy = Copy::Primary) {
    return mksave::position(1, relative, copy) - 1;
}
long long entry(int k, Copy copy = Copy::Primary) {
    return at(mksave::CountAt + 2 * k, copy);
}

std::vector<long long> sorted(std::vector<long long> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<long long> sums(bool both) {
    std::vector<long long> v;
    for (int rel : {mksave::SumMostAt, mksave::SumMostAt + 2, mksave::SumMostAt + 4}) {
        v.push_back(at(rel));
        if (both) v.push_back(at(rel, Copy::Mirror));
    }
    return v;
}

struct Expected {
    std::vector<long long> preads, pwrites;
    int syncs = 0;
    int locks = 0;
    int reserves = 0;
};

// The old bytes of the mirror copy are read too, so that a failed write can be put back.
void with_mirror_reads(Expected& e) {
    for (long long off : std::vector<long long>(e.preads))
        e.preads.push_back(off + mksave::MirrorDistance);
}

Expected expect_listing(int n) {
    Expected e;
    e.locks = 2; // shared, released
    e.preads.push_back(at(mksave::CountAt));
    for (int k = 1; k <= n; ++k) e.preads.push_back(entry(k));
    return e;
}

Expected expect_add(int new_count) {
    Expected e;
    e.preads = sums(false);
    e.preads.push_back(at(mksave::CountAt));
    e.preads.push_back(entry(new_count));
    e.pwrites = sums(true);
    for (auto copy : {Copy::Primary, Copy::Mirror}) {
        e.pwrites.push_back(at(mksave::CountAt, copy));
        e.pwrites.push_back(entry(new_count, copy));
    }
    with_mirror_reads(e);
    e.syncs = 2; // each copy made durable before the other is written
    e.locks = 3; // both copies locked, then released together
    e.reserves = 1;
    return e;
}

Expected expect_change(int k) {
    Expected e;
    e.preads = sums(false);
    e.preads.push_back(entry(k));
    e.pwrites = sums(true);
    for (auto copy : {Copy::Primary, Copy::Mirror}) e.pwrites.push_back(entry(k, copy));
    with_mirror_reads(e);
    e.syncs = 2;
    e.locks = 3;
    e.reserves = 1;
    return e;
}

enum class Kind { Listing, Add, Change };

// One path of the program: what it made against what the layout needs.
struct PathRow {
    std::string what;
    Kind kind;
    Tally made;
    Expected needed;

    int other_file() const {
        int n = 0;
        for (const auto& [name, k] : made.other_file) n += k;
        return n;
    }
    bool offsets_right() const {
        return sorted(made.preads) == sorted(needed.preads) &&
               sorted(made.pwrites) == sorted(needed.pwrites);
    }
};

void print_rows(const std::vector<PathRow>& rows) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-30s %11s %11s %9s %6s %9s  %-18s %s", "path",
                  "pread/limit", "pwrite/lim", "fdatasync", "fcntl", "fallocate",
                  "other file calls", "offsets");
    std::cout << line << "\n";
    auto pair = [](std::size_t a, std::size_t b) {
        return std::to_string(a) + "/" + std::to_string(b);
    };
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "  %-30s %11s %11s %9s %6s %9s  %-18s %s", r.what.c_str(),
                      pair(r.made.preads.size(), r.needed.preads.size()).c_str(),
                      pair(r.made.pwrites.size(), r.needed.pwrites.size()).c_str(),
                      pair(std::size_t(r.made.syncs), std::size_t(r.needed.syncs)).c_str(),
                      pair(std::size_t(r.made.locks), std::size_t(r.needed.locks)).c_str(),
                      pair(std::size_t(r.made.reserves), std::size_t(r.needed.reserves)).c_str(),
                      listed(r.made.other_file).c_str(),
                      r.offsets_right() ? "as the layout places them" : "DIFFER");
        std::cout << line << "\n";
    }
}

enum class Counted { Transfers, Syncs, Locks, Reserves };

// What was made (a Tally) or is needed (an Expected): both count the same kinds of call.
template <typename Calls> double count_of(const Calls& t, Counted c) {
    switch (c) {
    case Counted::Transfers: return double(t.preads.size() + t.pwrites.size());
    case Counted::Syncs: return t.syncs;
    case Counted::Locks: return t.locks;
    case Counted::Reserves: return t.reserves;
    }
    return 0;
}

// The calls per path of one kind, averaged, against the calls the layout needs.
bench::Figure per(const std::vector<PathRow>& rows, Kind kind, const std::string& what,
                  Counted counted) {
    double made = 0, needed = 0;
    int n = 0;
    for (const auto& r : rows) {
        if (r.kind != kind) continue;
        ++n;
        made += count_of(r.made, counted);
        needed += count_of(r.needed, counted);
    }
    return {what, made / n, needed / n, "calls", "(" + std::to_string(n) + " measured)"};
}

} // namespace

int main() {
    try {
        if (bench::strace_program().empty()) {
            bench::heading("2. File syscalls");
            bench::note("not measured: strace is not installed or may not trace here");
            return 0;
        }
        e2e::TempDir dir, logs;
        std::vector<std::uint8_t> fourteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        bench::write_save(dir, "save.gsv", fourteen);
        // The answers, and what the program does after each.
        const std::vector<std::string> answers = {"save.gsv", "1",  "a", "d",  "17", "c", "3",
                                                  "d",        "20", "a", "n",  "p",  "d", "18",
                                                  "c",        "15", "d", "21", "q"};
        // Each answer is sent once its question shows, so the read that takes its line end
        // shows in the trace where the answer ends.
        std::string prefix = logs.file("calls");
        e2e::PtyOptions o;
        o.child.argv = bench::traced(prefix, {bench::Veroedit});
        o.child.cwd = dir.path();
        e2e::PtySession session(o);
        // Typed before the program has set the terminal up, the keys would be taken in line
        // mode; wait for the first question.
        if (!session.wait_until([](const e2e::PtySession& t) { return t.row(9) == "Filename ?"; }))
            throw std::runtime_error("no file question:\n" + session.dump());
        std::size_t seen = 0;
        auto asked = [&](const e2e::PtySession& p) { return bench::asks_question(p, seen); };
        for (const auto& a : answers) {
            if (!session.wait_until(asked))
                throw std::runtime_error("no question\n" + session.dump());
            session.wait_until([](const e2e::PtySession&) { return false; },
                               std::chrono::milliseconds(15));
            seen = session.output().size();
            session.send(a + "\r");
        }
        auto status = session.wait_exit(std::chrono::seconds(60));
        if (!status || !status->is_exit(0))
            throw std::runtime_error("the traced session failed:\n" + session.dump());
        auto inv = mksave::inventory_of(mksave::read_save_file(dir.file("save.gsv")), 1);
        if (inv.count != 16 || inv.codes[2] != 20 || inv.codes[14] != 21 || inv.codes[15] != 18)
            throw std::runtime_error("the session's edits are not in the file");

        std::vector<Call> calls = bench::main_process_calls(prefix, bench::Veroedit);
        // The save file's descriptor, from its opening to its closing.
        std::string fd;
        for (const auto& c : calls) {
            std::size_t path_arg = c.name == "openat" ? 1 : 0;
            if (fd.empty() && (c.name == "open" || c.name == "openat") &&
                c.args.size() > path_arg && c.ret >= 0) {
                std::string path = bench::unhex(c.args[path_arg]);
                if (path.size() >= 8 && path.compare(path.size() - 8, 8, "save.gsv") == 0) {
                    fd = std::to_string(c.ret);
                    OnFile.insert(&c);
                    continue;
                }
            }
            if (fd.empty() || c.args.empty() || c.args[0] != fd) continue;
            OnFile.insert(&c);
            if (c.name == "close") break;
        }
        if (fd.empty()) throw std::runtime_error("the save file was never opened");

        // Split the calls at the answers: after answer i come the calls up to the next read of
        // standard input; the calls made while an answer is being read count apart.
        std::map<int, std::vector<const Call*>> after;
        std::vector<const Call*> while_reading;
        int done = -1;
        bool reading = false;
        for (const auto& c : calls) {
            if (c.name == "read" && !c.args.empty() && c.args[0] == "0") {
                reading = true;
                std::string got = bench::unhex(c.args[1]);
                if (c.ret >= 1 && !got.empty() && got.back() == '\r') {
                    ++done;
                    reading = false;
                }
                continue;
            }
            (reading ? while_reading : after[done]).push_back(&c);
        }
        if (done + 1 != static_cast<int>(answers.size()))
            throw std::runtime_error("the trace holds " + std::to_string(done + 1) + " answers");

        // An edit ends with the release of its lock after its second fdatasync; the
        // listing's lock and reads follow.
        auto split = [&](int answer, std::vector<const Call*>& edit,
                         std::vector<const Call*>& listing) {
            int synced = 0;
            bool released = false;
            for (const Call* c : after[answer]) {
                (released ? listing : edit).push_back(c);
                if (!OnFile.count(c)) continue;
                if (c->name == "fdatasync") ++synced;
                if (synced == 2 && c->name == "fcntl") released = true;
            }
        };

        std::vector<PathRow> rows;
        std::map<std::string, int> edit_rest;
        rows.push_back(
            {"listing of 14 (after the slot)", Kind::Listing, tally(after[1]), expect_listing(14)});
        struct Edit {
            int answer;
            bool add;
            int arg;    // the new count, or the entry changed
            int listed; // the count after it
            std::string what;
        };
        const std::vector<Edit> edits = {{4, true, 15, 15, "add 14->15"},
                                         {8, false, 3, 15, "change of entry 3"},
                                         {13, true, 16, 16, "add 15->16"},
                                         {17, false, 15, 16, "change of entry 15"}};
        for (const auto& e : edits) {
            std::vector<const Call*> edit, listing;
            split(e.answer, edit, listing);
            Tally t = tally(edit);
            rows.push_back({e.what, e.add ? Kind::Add : Kind::Change, t,
                            e.add ? expect_add(e.arg) : expect_change(e.arg)});
            Tally l = tally(listing);
            for (const auto& [name, n] : t.rest) edit_rest[name] += n;
            for (const auto& [name, n] : l.rest) edit_rest[name] += n;
            rows.push_back({"  then listing of " + std::to_string(e.listed), Kind::Listing, l,
                            expect_listing(e.listed)});
        }
        // Answers that only show screens or ask again touch no file.
        int elsewhere = 0;
        for (int i = 2; i < static_cast<int>(answers.size()) - 1; ++i) {
            bool edit = std::any_of(edits.begin(), edits.end(),
                                    [&](const Edit& e) { return e.answer == i; });
            if (edit) continue;
            Tally t = tally(after[i]);
            elsewhere += int(t.preads.size() + t.pwrites.size()) + t.syncs;
            for (const auto& [name, n] : t.other_file) elsewhere += n;
        }
        Tally reading_tally = tally(while_reading);
        for (const auto& [name, n] : reading_tally.other_file) elsewhere += n;
        elsewhere += int(reading_tally.preads.size() + reading_tally.pwrites.size());
        int other_on_edits = 0;
        for (const auto& row : rows) other_on_edits += row.other_file();

        bench::heading("2. File syscalls (strace of the real program, keys on a pseudo-terminal)");
        bench::note("limit: one pread per byte read and one pwrite per byte written, as the "
                    "slot layout needs (a listing of n: 1 + n reads;");
        bench::note("an add: count, old entry and 3 sum reads in each copy, 10 writes; a change: "
                    "1 + 3 reads in each copy, 8 writes);");
        bench::note("per edit one fdatasync per copy, the lock of both copies taken and released "
                    "(3 fcntl), one fallocate; per listing a shared lock (2 fcntl)");
        print_rows(rows);
        std::cout << "\n";
        bench::print_figures({
            per(rows, Kind::Add, "pread+pwrite per add", Counted::Transfers),
            per(rows, Kind::Change, "pread+pwrite per change", Counted::Transfers),
            per(rows, Kind::Listing, "pread per listing (redraw)", Counted::Transfers),
            per(rows, Kind::Add, "fdatasync per add", Counted::Syncs),
            per(rows, Kind::Change, "fdatasync per change", Counted::Syncs),
            per(rows, Kind::Add, "fcntl (lock) per add", Counted::Locks),
            per(rows, Kind::Listing, "fcntl (lock) per listing", Counted::Locks),
            per(rows, Kind::Add, "fallocate per add", Counted::Reserves),
            per(rows, Kind::Change, "fallocate per change", Counted::Reserves),
            {"other file calls on these paths", double(other_on_edits), 0, "calls", ""},
            {"file calls during the other answers", double(elsewhere), 0, "calls",
             "(picker pages, questions, typing)"},
        });
        bench::note("other calls from each edit's answer to the next question (4 edits with "
                    "their listings): " +
                    listed(edit_rest));
        std::map<std::string, int> whole;
        for (const Call* c : OnFile) ++whole[c->name];
        bench::note("every call on the save file's descriptor over the run: " + listed(whole));
    } catch (const std::exception& e) {
        std::cerr << "bench_file_calls: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
