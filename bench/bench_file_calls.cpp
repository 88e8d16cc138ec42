// File syscalls: the real program under strace, answering keys on a pseudo-terminal; the calls
// on the save file at its opening, at the slot question, per add, per change and per listing of
// the inventory, against one call per byte the layout needs, and whatever else happens on those
// paths.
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

// Calls that name a file by its path. On the edit path exactly one belongs: the stat of the
// save's name under the edit's lock, since a game that replaced the save under its name would
// otherwise get the edit in a file that no one opens again.
const std::set<std::string> PathCalls = {
    "open",       "openat",    "openat2",    "creat",     "stat",       "lstat",
    "newfstatat", "statx",     "access",     "faccessat", "faccessat2", "readlink",
    "readlinkat", "unlink",    "unlinkat",   "rename",    "renameat",   "renameat2",
    "truncate",   "mkdir",     "mkdirat",    "chmod",     "fchmodat",   "chown",
    "fchownat",   "utimensat", "getdents64", "getcwd",    "sync",       "syncfs"};

// What a segment did, by kind.
struct Tally {
    std::vector<long long> preads, pwrites; // file offsets
    int syncs = 0;
    int locks = 0;      // fcntl: taking and releasing the edit's or the listing's lock
    int reserves = 0;   // fallocate of the edit's bytes
    int fstats = 0;     // the open file's kind and identity
    int name_stats = 0; // whether the save's name still leads to the open file
    std::map<std::string, int> other_file; // other calls on the save file, or by path
    std::map<std::string, int> rest;       // everything else
};

// The calls on the save file's descriptor while it is open.
std::set<const Call*> OnFile;

bool names_save(const std::string& path) {
    return path.size() >= 9 && path.compare(path.size() - 9, 9, "/save.gsv") == 0;
}

// A stat of the save by its name (newfstatat here; stat or statx elsewhere).
bool stats_name(const Call& c) {
    std::size_t path_arg = 0;
    if (c.name == "newfstatat" || c.name == "statx")
        path_arg = 1;
    else if (c.name != "stat" && c.name != "lstat")
        return false;
    return c.args.size() > path_arg && names_save(bench::unhex(c.args[path_arg]));
}

bool stats_open_file(const Call& c) {
    return c.name == "fstat" || c.name == "newfstatat" || c.name == "statx";
}

// The program's locks never wait (a stopped holder would keep it waiting for good): only
// F_OFD_SETLK and flock count as locks (each lock is both kinds), any other fcntl on the save
// as another call.
bool is_lock(const Call& c) {
    return (c.name == "fcntl" && c.args.size() > 1 && c.args[1] == "F_OFD_SETLK") ||
           c.name == "flock";
}

// A release, however it is asked for: where the segments end. Every lock is a record lock
// and a flock, released in that order, so the flock's release is the last call of the two.
bool is_release(const Call& c) {
    return c.name == "flock" && c.args.size() > 1 && c.args[1].find("LOCK_UN") != std::string::npos;
}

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
        else if (on_file && is_lock(*c))
            ++t.locks;
        else if (on_file && c->name == "fallocate")
            ++t.reserves;
        else if (on_file && stats_open_file(*c))
            ++t.fstats;
        else if (stats_name(*c))
            ++t.name_stats;
        else if (on_file || PathCalls.count(c->name))
            ++t.other_file[c->name];
        else
            ++t.rest[c->name + (c->args.empty() ? "" : "(" + c->args[0] + ")")];
    }
    return t;
}

// Every call a segment made on the save file or by a path.
int file_calls(const Tally& t) {
    int n = int(t.preads.size() + t.pwrites.size()) + t.syncs + t.locks + t.reserves + t.fstats +
            t.name_stats;
    for (const auto& [name, k] : t.other_file) n += k;
    return n;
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

// A copy's sum bytes: most, middle, least.
std::vector<long long> sums(Copy copy) {
    std::vector<long long> v;
    for (int rel : {mksave::SumMostAt, mksave::SumMostAt + 2, mksave::SumMostAt + 4})
        v.push_back(at(rel, copy));
    return v;
}

void append(std::vector<long long>& to, const std::vector<long long>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

struct Expected {
    std::vector<long long> preads, pwrites;
    int syncs = 0;
    int locks = 0;
    int reserves = 0;
    int fstats = 0;
    int name_stats = 0;
    std::map<std::string, int> other_file;
};

// The name made whole from the working folder and opened; the open file's kind, then its
// identity, which the look at the name before each edit compares with.
Expected expect_opening() {
    Expected e;
    e.other_file = {{"getcwd", 1}, {"openat", 1}};
    e.fstats = 2;
    return e;
}

// At the slot question both copies are compared once under a shared lock: the count, all 16
// entries and the sum of each. Equal copies need nothing more.
Expected expect_slot_question() {
    Expected e;
    for (auto copy : {Copy::Primary, Copy::Mirror}) {
        e.preads.push_back(at(mksave::CountAt, copy));
        for (int k = 1; k <= mksave::MaxEntries; ++k) e.preads.push_back(entry(k, copy));
        append(e.preads, sums(copy));
    }
    e.locks = 6;  // both copies locked, then released together; a flock beside each
    e.fstats = 1; // the file's length: whether it holds the MirrorCopy
    return e;
}

Expected expect_listing(int n) {
    Expected e;
    e.locks = 4; // shared, released; a flock beside each
    e.preads.push_back(at(mksave::CountAt));
    for (int k = 1; k <= n; ++k) e.preads.push_back(entry(k));
    return e;
}

// An edit: both copies locked and the name looked at, each copy's bytes read from that copy
// and written back to it.
Expected expect_edit(const std::vector<int>& fields) {
    Expected e;
    for (auto copy : {Copy::Primary, Copy::Mirror}) {
        append(e.preads, sums(copy));
        append(e.pwrites, sums(copy));
        for (int rel : fields) {
            e.preads.push_back(at(rel, copy));
            e.pwrites.push_back(at(rel, copy));
        }
    }
    e.syncs = 4; // each copy's count and entry, then its sum, before the other is written
    e.locks = 6; // both copies locked, then released together; a flock beside each
    e.reserves = 1;
    e.name_stats = 1;
    return e;
}

Expected expect_add(int new_count) {
    return expect_edit({mksave::CountAt, mksave::CountAt + 2 * new_count});
}

Expected expect_change(int k) {
    return expect_edit({mksave::CountAt + 2 * k});
}

enum class Kind { Opening, SlotQuestion, Listing, Add, Change };

// One path of the program: what it made against what the layout needs.
struct PathRow {
    std::string what;
    Kind kind;
    Tally made;
    Expected needed;

    // The other file calls made that are not needed, and those needed that were not made; an
    // fstat or a stat of the name counts here where none is needed (where some are, their own
    // figures count them).
    int unexpected() const {
        int n =
            (needed.fstats == 0 ? made.fstats : 0) + (needed.name_stats == 0 ? made.name_stats : 0);
        for (const auto& [name, k] : made.other_file) {
            auto it = needed.other_file.find(name);
            n += std::abs(k - (it == needed.other_file.end() ? 0 : it->second));
        }
        for (const auto& [name, k] : needed.other_file)
            if (!made.other_file.count(name)) n += k;
        return n;
    }
    bool offsets_right() const {
        return sorted(made.preads) == sorted(needed.preads) &&
               sorted(made.pwrites) == sorted(needed.pwrites);
    }
};

void print_rows(const std::vector<PathRow>& rows) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-30s %11s %10s %9s %6s %9s %5s %4s  %-24s %s", "path",
                  "pread/limit", "pwrite/lim", "fdatasync", "fcntl", "fallocate", "fstat", "stat",
                  "other file calls", "offsets");
    std::cout << line << "\n";
    auto pair = [](std::size_t a, std::size_t b) {
        return std::to_string(a) + "/" + std::to_string(b);
    };
    auto pair_of = [&](int a, int b) { return pair(std::size_t(a), std::size_t(b)); };
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "  %-30s %11s %10s %9s %6s %9s %5s %4s  %-24s %s",
                      r.what.c_str(), pair(r.made.preads.size(), r.needed.preads.size()).c_str(),
                      pair(r.made.pwrites.size(), r.needed.pwrites.size()).c_str(),
                      pair_of(r.made.syncs, r.needed.syncs).c_str(),
                      pair_of(r.made.locks, r.needed.locks).c_str(),
                      pair_of(r.made.reserves, r.needed.reserves).c_str(),
                      pair_of(r.made.fstats, r.needed.fstats).c_str(),
                      pair_of(r.made.name_stats, r.needed.name_stats).c_str(),
                      listed(r.made.other_file).c_str(),
                      r.offsets_right() ? "as the layout places them" : "DIFFER");
        std::cout << line << "\n";
    }
}

enum class Counted { Transfers, Syncs, Locks, Reserves, FStats, NameStats };

// What was made (a Tally) or is needed (an Expected): both count the same kinds of call.
template <typename Calls> double count_of(const Calls& t, Counted c) {
    switch (c) {
    case Counted::Transfers: return double(t.preads.size() + t.pwrites.size());
    case Counted::Syncs: return t.syncs;
    case Counted::Locks: return t.locks;
    case Counted::Reserves: return t.reserves;
    case Counted::FStats: return t.fstats;
    case Counted::NameStats: return t.name_stats;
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

        // An edit, and the slot question's comparison of the copies, end with the release of
        // both copies' lock; the listing's lock and reads follow.
        auto split = [&](int answer, std::vector<const Call*>& edit,
                         std::vector<const Call*>& listing) {
            bool released = false;
            for (const Call* c : after[answer]) {
                (released ? listing : edit).push_back(c);
                if (OnFile.count(c) && is_release(*c)) released = true;
            }
        };

        std::vector<PathRow> rows;
        std::map<std::string, int> edit_rest;
        rows.push_back(
            {"opening (after the name)", Kind::Opening, tally(after[0]), expect_opening()});
        {
            std::vector<const Call*> slot, listing;
            split(1, slot, listing);
            rows.push_back(
                {"slot question", Kind::SlotQuestion, tally(slot), expect_slot_question()});
            rows.push_back(
                {"  then listing of 14", Kind::Listing, tally(listing), expect_listing(14)});
        }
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
            elsewhere += file_calls(tally(after[i]));
        }
        elsewhere += file_calls(tally(while_reading));
        int other_on_paths = 0;
        for (const auto& row : rows) other_on_paths += row.unexpected();

        bench::heading("2. File syscalls (strace of the real program, keys on a pseudo-terminal)");
        bench::note("limit: one pread per byte read and one pwrite per byte written, as the "
                    "slot layout needs (a listing of n: 1 + n reads;");
        bench::note("an add: count, new entry and 3 sum reads in each copy, 10 writes; a change: "
                    "1 + 3 reads in each copy, 8 writes;");
        bench::note("the slot question: count, 16 entries and 3 sum bytes of each copy, 40 "
                    "reads); per edit two fdatasync per copy, the lock of both");
        bench::note("copies taken and released (3 fcntl F_OFD_SETLK and 3 flock, as at the slot "
                    "question), one fallocate, one stat of the save's name; per listing a");
        bench::note(
            "shared lock (2 fcntl, 2 flock); at opening the working folder (getcwd), the open and "
            "2 fstat (the file's kind, its identity)");
        print_rows(rows);
        std::cout << "\n";
        bench::print_figures({
            per(rows, Kind::Add, "pread+pwrite per add", Counted::Transfers),
            per(rows, Kind::Change, "pread+pwrite per change", Counted::Transfers),
            per(rows, Kind::Listing, "pread per listing (redraw)", Counted::Transfers),
            per(rows, Kind::SlotQuestion, "pread+pwrite at the slot question", Counted::Transfers),
            per(rows, Kind::Add, "fdatasync per add", Counted::Syncs),
            per(rows, Kind::Change, "fdatasync per change", Counted::Syncs),
            per(rows, Kind::SlotQuestion, "fdatasync at the slot question", Counted::Syncs),
            per(rows, Kind::Add, "fcntl (lock) per add", Counted::Locks),
            per(rows, Kind::Change, "fcntl (lock) per change", Counted::Locks),
            per(rows, Kind::Listing, "fcntl (lock) per listing", Counted::Locks),
            per(rows, Kind::SlotQuestion, "fcntl (lock) at the slot question", Counted::Locks),
            per(rows, Kind::Add, "fallocate per add", Counted::Reserves),
            per(rows, Kind::Change, "fallocate per change", Counted::Reserves),
            per(rows, Kind::Add, "stat of the save's name per add", Counted::NameStats),
            per(rows, Kind::Change, "stat of the save's name per change", Counted::NameStats),
            per(rows, Kind::Opening, "fstat of the open file at opening", Counted::FStats),
            {"other file calls on these paths", double(other_on_paths), 0, "calls",
             "(beyond the opening's getcwd and open)"},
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
