// Terminal bytes: what the program writes to a pseudo-terminal for a fixed session, against
// what a perfect renderer would need to bring the screen from each state to the next; and
// the bytes and write calls per typed key, typed one at a time and pasted.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pty_session.hpp"
#include "support.hpp"

namespace {

using e2e::PtySession;
using namespace std::chrono_literals;

// ---- screen states and the perfect renderer's cost between them

struct Shot {
    // The cell at 1-based row r and column c sits at index (r - 1) * cols + (c - 1), so shots can
    // be compared index by index only when they have the same size.
    std::vector<std::string> cells; // row-major, UTF-8, an empty cell as a blank
    int rows = 0, cols = 0;
    e2e::CursorState cursor;
    // Doubles as an offset into the session's output: the bytes between two shots are the slice
    // from the earlier count to the later one.
    std::size_t bytes = 0; // program output so far
};

// Copies the screen text, the cursor and the output length at one moment. The shot keeps its own
// copies, so it stays valid while the session goes on. Rows and columns count from 1, as in the
// terminal's own addressing.
Shot shot(const PtySession& s) {
    Shot out;
    out.rows = s.rows();
    out.cols = s.cols();
    for (int r = 1; r <= out.rows; ++r)
        for (int c = 1; c <= out.cols; ++c) out.cells.push_back(s.cell(r, c).text);
    out.cursor = s.cursor();
    out.bytes = s.output().size();
    return out;
}

// Length in bytes of the shortest form this model allows: (1,1) is ESC [ H with 3 bytes, (5,1) is
// ESC [ 5 H with 4, and (5,12) is ESC [ 5 ; 12 H with 3 + 1 + 1 + 2 = 7. The row is counted
// whenever the column is written, even if it is 1.
std::size_t cup_length(int r, int c) {
    // ESC [ row ; col H, with the defaults left out as a renderer would
    std::size_t n = 3;
    if (r != 1 || c != 1) n += std::to_string(r).size();
    if (c != 1) n += 1 + std::to_string(c).size();
    return n;
}

// Bytes that bring the terminal from `from` to `to`: every changed cell's UTF-8 bytes, a
// cursor position for each run of changed cells that does not continue the previous one on
// its row, and one for the visible cursor when it is not where the writing left it. With
// `erase`, the changed cells behind a row's last non-blank cell may instead be blanked by
// erase-to-end-of-line.
std::size_t paint_cost(const Shot& from, const Shot& to, bool erase) {
    // The pen is where the next byte would land. It starts at the old screen's cursor, so text
    // that continues from there, such as an echoed key, needs no cursor position.
    int pen_r = from.cursor.row, pen_c = from.cursor.col;
    std::size_t cost = 0;
    auto cell = [&](const Shot& s, int r, int c) -> const std::string& {
        return s.cells[static_cast<std::size_t>((r - 1) * s.cols + (c - 1))];
    };
    // Cost of rewriting the changed cells in columns c0 to c1, both included; c0 > c1 costs
    // nothing. The pen is passed by reference and moves along, which lets the caller try a run on
    // copies and then keep or drop the result. Unchanged cells are skipped, so even a gap of one
    // cell costs a new cursor position.
    auto write_run = [&](int r, int c0, int c1, int& pr, int& pc) {
        std::size_t n = 0;
        for (int c = c0; c <= c1; ++c) {
            if (cell(from, r, c) == cell(to, r, c)) continue;
            if (!(pr == r && pc == c)) n += cup_length(r, c);
            n += cell(to, r, c).size();
            pr = r;
            // After the last column this is cols + 1, which matches no cell, so the next changed
            // cell on the row below gets a cursor position of its own.
            pc = c + 1;
        }
        return n;
    };
    for (int r = 1; r <= to.rows; ++r) {
        // Last non-blank column of the target row. It stays 0 for a blank row, which makes the
        // whole row the tail that may be erased.
        int last = 0;
        for (int c = to.cols; c >= 1; --c)
            if (cell(to, r, c) != " ") {
                last = c;
                break;
            }
        cost += write_run(r, 1, last, pen_r, pen_c);
        // The tail is priced on copies of the pen, because erasing and writing blanks leave the
        // cursor in different places and only the chosen way may move the real pen.
        int pr = pen_r, pc = pen_c;
        std::size_t by_cells = write_run(r, last + 1, to.cols, pr, pc);
        // ESC [ K takes 3 bytes, plus a cursor position if the pen is not already at the first
        // blank column. To clear 20 old characters from column 11 of row 5 with the pen elsewhere:
        // 7 + 3 = 10 bytes by erasing, 7 + 20 = 27 by writing blanks.
        std::size_t by_erase = (pen_r == r && pen_c == last + 1 ? 0 : cup_length(r, last + 1)) + 3;
        // A tail without changes has by_cells 0 and takes the other branch, so no erase is
        // charged. That also covers a row filled to its last column, where last + 1 lies outside
        // the screen.
        if (erase && by_cells > 0 && by_erase < by_cells) {
            cost += by_erase;
            pen_r = r;
            // Erasing to the end of the line does not move the cursor.
            pen_c = last + 1;
        } else {
            cost += by_cells;
            pen_r = pr;
            pen_c = pc;
        }
    }
    // A hidden cursor may be left anywhere, so its position costs nothing.
    if (to.cursor.visible) {
        bool there = pen_r == to.cursor.row &&
                     (pen_c == to.cursor.col || (pen_c == to.cols + 1 && to.cursor.col == to.cols));
        if (!there) cost += cup_length(to.cursor.row, to.cursor.col);
    }
    return cost;
}

// Has the signature that sum_limits takes as a function pointer, as do limit_erase and
// floor_bytes.
std::size_t limit_cells(const Shot& a, const Shot& b) {
    return paint_cost(a, b, false);
}

// The same, where erasing the line's end or the whole screen (ESC [ 2 J) is shorter.
std::size_t limit_erase(const Shot& a, const Shot& b) {
    Shot blank;
    blank.rows = a.rows;
    blank.cols = a.cols;
    // ESC [ 2 J clears the cells but leaves the cursor in place, so painting from the blank screen
    // starts at the old cursor.
    blank.cursor = a.cursor;
    blank.cells = std::vector<std::string>(a.cells.size(), std::string(1, ' '));
    // The 4 is the length of ESC [ 2 J. Clearing pays off when the new screen shares little with
    // the old one; the row-wise cost wins when most cells stay.
    return std::min(paint_cost(a, b, true), 4 + paint_cost(blank, b, true));
}

// ---- what the program's bytes are

struct Breakdown {
    // Counts of bytes, not of sequences or characters: a two-byte UTF-8 glyph adds 2 to glyphs,
    // and ESC [ 5 ; 12 H adds 7 to moves.
    std::size_t glyphs = 0, moves = 0, erases = 0, modes = 0, bells = 0, other = 0;
};

// Walks the output once and sorts each sequence by its final byte. The counts add up to the length
// of `out`, since sequences cut off at the end are counted only as far as they reach.
Breakdown classify(std::string_view out) {
    Breakdown b;
    for (std::size_t i = 0; i < out.size();) {
        auto u = static_cast<unsigned char>(out[i]);
        if (u == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t j = i + 2;
            // Parameter and intermediate bytes lie between 0x20 and 0x3f; the first byte outside
            // that range is the final byte that names the function.
            while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                   static_cast<unsigned char>(out[j]) <= 0x3f)
                ++j;
            while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
                   static_cast<unsigned char>(out[j]) <= 0x2f)
                ++j;
            // A sequence cut off before its final byte gets '?', which is in none of the lists
            // below and so falls under `other`.
            char final = j < out.size() ? out[j] : '?';
            std::size_t n = std::min(j + 1, out.size()) - i;
            if (std::string_view("HfABCDGdEF").find(final) != std::string_view::npos)
                b.moves += n;
            else if (final == 'J' || final == 'K' || final == 'X')
                b.erases += n;
            else if (std::string_view("mrqhl").find(final) != std::string_view::npos)
                b.modes += n;
            else
                b.other += n;
            i += n;
        } else if (u == 0x1b) {
            b.modes += std::min<std::size_t>(2, out.size() - i); // ESC 7, ESC 8
            // May step past the end when ESC is the last byte; the loop's test then stops, and the
            // count above was already held to the bytes present.
            i += 2;
        } else if (u == '\r' || u == '\n' || u == '\b') {
            ++b.moves;
            ++i;
        } else if (u == '\a') {
            ++b.bells;
            ++i;
        } else if (u < 0x20) {
            ++b.other;
            ++i;
        } else {
            // Includes the lead and continuation bytes of UTF-8, so a multi-byte character is
            // counted byte by byte, the same unit the limits use.
            ++b.glyphs;
            ++i;
        }
    }
    return b;
}

// The bytes no renderer can avoid: every changed cell that shows a glyph other than a blank
// (blanks can come from erasing), with no cursor movement at all.
std::size_t floor_bytes(const Shot& a, const Shot& b) {
    // The two shots must have the same size, because the cells of `a` are read at the indexes of
    // `b`.
    std::size_t n = 0;
    for (std::size_t i = 0; i < b.cells.size(); ++i)
        if (b.cells[i] != a.cells[i] && b.cells[i] != " ") n += b.cells[i].size();
    return n;
}

// ---- write calls, from strace's record of the program's writes to standard output

struct Writes {
    // Stays false when the session ran without a trace; the report then leaves out the write
    // counts.
    bool known = false;
    std::string stream;                // everything written to fd 1, in order
    std::vector<std::size_t> ends;     // offset in `stream` after each write
    std::vector<std::size_t> received; // the same, counted in what the terminal received
    std::size_t to_stderr = 0;
    std::size_t added_cr = 0; // CRs the terminal's output processing put before LFs

    // Writes that the terminal received within its output bytes (b0, b1].
    std::size_t between(std::size_t b0, std::size_t b1) const {
        std::size_t n = 0;
        for (auto e : received) n += e > b0 && e <= b1;
        return n;
    }
};

// The program's writes, lined up with what the terminal received: while the listing command
// runs, the terminal has its user settings back and its ONLCR turns LF into CR LF.
Writes writes_of(const std::string& prefix, const std::string& received) {
    Writes w;
    w.known = true;
    for (const auto& c : bench::main_process_calls(prefix, bench::Veroedit)) {
        // Failed and empty writes put nothing on the terminal, so they are not counted.
        if ((c.name != "write" && c.name != "writev") || c.args.size() < 2 || c.ret <= 0) continue;
        if (c.args[0] == "1") {
            std::string bytes = bench::unhex(c.args[1]);
            // The bytes are compared one by one further down, so a call whose data the trace gives
            // only in part, or a writev, cannot be used.
            if (c.name == "writev" || bytes.size() != static_cast<std::size_t>(c.ret))
                throw std::runtime_error("a write the trace does not show whole: " + c.line);
            w.stream += bytes;
            w.ends.push_back(w.stream.size());
        } else if (c.args[0] == "2") {
            w.to_stderr += static_cast<std::size_t>(c.ret);
        }
    }
    // map[i] is the number of received bytes that precede byte i of the stream. The extra entry
    // holds the position after the last byte, which the final write needs.
    std::vector<std::size_t> map(w.stream.size() + 1, 0);
    std::size_t j = 0;
    for (std::size_t i = 0; i < w.stream.size(); ++i) {
        // Set before an added CR is skipped, so a write that ends just before an LF does not
        // include that CR. For "a\nb" received as "a\r\nb" the map is 0, 1, 3, 4: a write that
        // ends after the LF, at 2, ends at 3 in what the terminal received.
        map[i] = j;
        // A CR the program wrote itself has already been matched by its own turn of the loop, so
        // only a CR that comes in addition reaches this test.
        if (w.stream[i] == '\n' && j < received.size() && received[j] == '\r') {
            ++j;
            ++w.added_cr;
        }
        if (j >= received.size() || received[j] != w.stream[i])
            throw std::runtime_error("the terminal received other bytes than the program wrote");
        ++j;
    }
    map[w.stream.size()] = j;
    for (auto e : w.ends) w.received.push_back(map[e]);
    return w;
}

// ---- driving a session

class Session {
  public:
    // An empty `trace_prefix` runs the program directly; otherwise it runs under the tracer, and
    // writes_of later reads the record by the same prefix.
    Session(const e2e::TempDir& dir, const std::string& trace_prefix) {
        e2e::PtyOptions o;
        o.child.argv = {bench::Veroedit};
        if (!trace_prefix.empty())
            o.child.argv =
                bench::traced(trace_prefix, o.child.argv, "execve,write,writev", 1 << 20);
        o.child.cwd = dir.path();
        pty_ = std::make_unique<PtySession>(o);
        shots_.push_back(shot(*pty_)); // the terminal before the program wrote anything
    }

    PtySession& pty() { return *pty_; }
    const std::vector<Shot>& shots() const { return shots_; }
    // Index of the newest shot. The constructor stores one, so this cannot underflow. Taking the
    // mark before and after some input gives the range of states that input caused.
    std::size_t mark() const { return shots_.size() - 1; }

    // Waits until `pred` holds and the output has settled; the screen then is one state.
    void await(const std::string& what, const PtySession::Predicate& pred) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!pty_->wait_until(pred))
                throw std::runtime_error("never saw " + what + "\n" + pty_->dump());
            // This predicate cannot hold, so the call just goes on reading output for 15 ms. A
            // condition met halfway through a redraw may be undone by the rest, hence the second
            // check and up to three attempts.
            pty_->wait_until([](const PtySession&) { return false; }, 15ms);
            if (pred(*pty_)) {
                shots_.push_back(shot(*pty_));
                return;
            }
        }
        throw std::runtime_error("the screen did not settle on " + what + "\n" + pty_->dump());
    }

    // The program waits behind `prompt`, the rest of the row blank.
    void await_prompt(const std::string& prompt) {
        // The cursor must stand right behind the prompt, trailing blank included: for "Filename ?
        // " at the start of a row that is column 12, with 11 characters before it. Matching only
        // the end of that text allows other text ahead of the prompt.
        await("the question \"" + prompt + "\"", [prompt](const PtySession& p) {
            e2e::CursorState c = p.cursor();
            if (!c.visible) return false;
            std::string row = p.row_raw(c.row);
            std::string before = row.substr(0, static_cast<std::size_t>(c.col - 1));
            return before.size() >= prompt.size() &&
                   before.compare(before.size() - prompt.size(), prompt.size(), prompt) == 0 &&
                   row.find_first_not_of(' ', before.size()) == std::string::npos;
        });
    }

    // Types `text` one key at a time, each waited for on the screen, then Enter.
    void answer(const std::string& text, const std::string& next_prompt) {
        type_keys(text);
        pty_->send("\r");
        if (next_prompt.empty()) {
            if (!pty_->wait_exit()) throw std::runtime_error("the program did not end");
            shots_.push_back(shot(*pty_));
        } else {
            await_prompt(next_prompt);
        }
    }

    void type_keys(const std::string& text) {
        // Read once, before the first key, since the positions of all later characters are worked
        // out from it. The screen must not scroll while the text grows.
        e2e::CursorState start = pty_->cursor();
        for (std::size_t i = 0; i < text.size(); ++i) {
            pty_->send(std::string(1, text[i]));
            await_typed(start, text, i + 1);
        }
    }

    // The first n characters of `text`, typed behind the cursor position `start`, are on
    // the screen, the cursor behind them.
    void await_typed(const e2e::CursorState& start, const std::string& text, std::size_t n) {
        const int cols = pty_->cols();
        // Position of character i, wrapping at the screen's width. With 80 columns and a start at
        // column 12, character 68 has offset 79 and sits in column 80; character 69 has offset 80
        // and starts the next row. The lambda refers to locals of this function, so the predicate
        // below must not be used after it returns.
        auto place = [&](std::size_t i, int& r, int& c) {
            int off = start.col - 1 + static_cast<int>(i);
            r = start.row + off / cols;
            c = off % cols + 1;
        };
        int want_r = 0, want_c = 0;
        place(n, want_r, want_c);
        // With that same start, 69 characters give offset 80, which is column 1 of the next row,
        // but the cursor still waits in column 80 of the row just filled.
        if (n > 0 && want_c == 1) { // past the end of the row: shown in its last column
            --want_r;
            want_c = cols;
        }
        await("key " + std::to_string(n) + " echoed", [=](const PtySession& p) {
            e2e::CursorState c = p.cursor();
            if (!c.visible || c.row != want_r || c.col != want_c) return false;
            // Nothing typed yet, or the answer erased: there is no last character to look at, and
            // the cursor back at the start is enough.
            if (n == 0) return true;
            int r = 0, col = 0;
            place(n - 1, r, col);
            return p.cell(r, col).text == std::string(1, text[n - 1]);
        });
    }

  private:
    std::unique_ptr<PtySession> pty_;
    std::vector<Shot> shots_;
};

struct Step {
    std::string what;
    // The step covers the transitions from shot `from` up to shot `to`; its bytes are the
    // difference of the two output counts.
    std::size_t from, to; // shot indexes
};

// Adds the limit over neighbouring shots instead of comparing the first with the last, because the
// states in between had to be shown as well. Shots 3 to 6 give three transitions; from == to gives
// 0.
std::size_t sum_limits(const std::vector<Shot>& shots, std::size_t from, std::size_t to,
                       std::size_t (*limit)(const Shot&, const Shot&)) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += limit(shots[i], shots[i + 1]);
    return n;
}

void expect(bool ok, const std::string& what, PtySession& p) {
    if (!ok) throw std::runtime_error("unexpected screen: " + what + "\n" + p.dump());
}

// The inventory lists `n` entries.
bool lists_entries(const PtySession& p, int n) {
    std::string want = " " + std::to_string(n) + " ";
    bool last = p.find_row([&](const std::string& r) { return r.rfind(want, 0) == 0; }) != 0;
    std::string next = " " + std::to_string(n + 1) + " ";
    bool more = p.find_row([&](const std::string& r) { return r.rfind(next, 0) == 0; }) != 0;
    return p.row(1) == "Current Inventory" && last && !more;
}

void fixed_session(const std::string& trace_dir) {
    e2e::TempDir dir;
    bench::write_save(dir, "save.gsv", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    std::string prefix = trace_dir.empty() ? "" : trace_dir + "/session";
    Session s(dir, prefix);
    std::vector<Step> steps;
    // Each step starts at the shot where the previous one ended, so no transition is missed or
    // counted twice and the totals cover the whole session.
    auto step = [&](std::string what, auto&& body) {
        std::size_t from = s.mark();
        body();
        steps.push_back({std::move(what), from, s.mark()});
    };
    const std::string Command = "Add item/Change item/Quit ? ";
    step("start: banner, listing, file question", [&] { s.await_prompt("Filename ? "); });
    step("\"save.gsv\": slot question", [&] { s.answer("save.gsv", "Which saved game ? "); });
    step("\"1\": inventory of 15", [&] {
        s.answer("1", Command);
        expect(lists_entries(s.pty(), 15), "15 entries", s.pty());
    });
    step("\"a\": picker page 1", [&] { s.answer("a", "Next/Done ? "); });
    step("\"n\": picker page 2", [&] { s.answer("n", "Previous/Done ? "); });
    step("\"d\": add question", [&] { s.answer("d", "Add what item? "); });
    step("\"17\": add, inventory of 16", [&] {
        s.answer("17", Command);
        expect(lists_entries(s.pty(), 16), "16 entries", s.pty());
    });
    // The range in this question follows the inventory, which holds 16 entries after the addition
    // above.
    step("\"c\": entry question", [&] { s.answer("c", "Change which item(1-16) ? "); });
    step("\"3\": picker page 1", [&] { s.answer("3", "Next/Done ? "); });
    step("\"n\": picker page 2", [&] { s.answer("n", "Previous/Done ? "); });
    step("\"p\": picker page 1", [&] { s.answer("p", "Next/Done ? "); });
    step("\"d\": change question", [&] { s.answer("d", "Replace with what item ? "); });
    step("\"20\": change, inventory of 16", [&] {
        s.answer("20", Command);
        expect(lists_entries(s.pty(), 16), "16 entries", s.pty());
    });
    step("\"q\": end", [&] { s.answer("q", ""); });
    if (!s.pty().status() || !s.pty().status()->is_exit(0))
        throw std::runtime_error("the session did not end with status 0\n" + s.pty().dump());
    // Checks the result in the file as well as on the screen. Indexes start at 0: the added code
    // 17 is entry 16 at index 15, and the changed entry 3 is index 2.
    auto inv = mksave::inventory_of(mksave::read_save_file(dir.file("save.gsv")), 1);
    if (inv.count != 16 || inv.codes[15] != 17 || inv.codes[2] != 20)
        throw std::runtime_error("the session's edits are not in the file");

    Writes w;
    if (!prefix.empty()) w = writes_of(prefix, s.pty().output());
    const auto& shots = s.shots();
    const std::string& out = s.pty().output();

    bench::heading("1. Terminal bytes: fixed session on an 80x25 pseudo-terminal (libvterm)");
    bench::note("The screen states are every screen the program waits on: after each key (typed "
                "alone and waited for) and each answer.");
    bench::note("limit: the changed cells' UTF-8 bytes + a cursor position (ESC[r;cH) for each "
                "run of changed cells that does not continue the last;");
    bench::note("limit+erase: the same where erasing the line's end or the screen is shorter;");
    bench::note("floor: the changed cells that show a glyph other than a blank, no cursor moves "
                "(no renderer writes less).");
    bench::note("modes: cursor shape and visibility, scroll region, attributes (no limit "
                "counts them).");
    char line[512];
    // Prints one table line; all callers share the `line` buffer. The floor is 0 when a step only
    // blanks cells or moves the cursor, and its ratio is then printed as 0.
    auto row = [&](const std::string& what, double bytes, double modes, double lim, double lim_e,
                   double fl, const std::string& writes) {
        std::snprintf(line, sizeof line,
                      "  %-38s %6.0f %5.0f  %6.0f %5.2f  %6.0f %5.2f  %6.0f %5.2f  %s",
                      what.c_str(), bytes, modes, lim, bytes / lim, lim_e, bytes / lim_e, fl,
                      fl > 0 ? bytes / fl : 0.0, writes.c_str());
        std::cout << line << "\n";
    };
    std::snprintf(line, sizeof line, "  %-38s %6s %5s  %6s %5s  %6s %5s  %6s %5s  %s", "step",
                  "bytes", "modes", "limit", "ratio", "+erase", "ratio", "floor", "ratio",
                  w.known ? "writes/states" : "");
    std::cout << line << "\n";
    double t_lim = 0, t_e = 0, t_fl = 0;
    for (const auto& st : steps) {
        double bytes = double(shots[st.to].bytes - shots[st.from].bytes);
        double modes = double(
            classify(std::string_view(out).substr(shots[st.from].bytes, std::size_t(bytes))).modes);
        double lim = double(sum_limits(shots, st.from, st.to, limit_cells));
        double lim_e = double(sum_limits(shots, st.from, st.to, limit_erase));
        double fl = double(sum_limits(shots, st.from, st.to, floor_bytes));
        t_lim += lim;
        t_e += lim_e;
        t_fl += fl;
        std::string writes =
            w.known ? std::to_string(w.between(shots[st.from].bytes, shots[st.to].bytes)) + "/" +
                          std::to_string(st.to - st.from)
                    : "";
        row(st.what, bytes, modes, lim, lim_e, fl, writes);
    }
    // The bytes are classified over the whole output, while the limits are the sums gathered from
    // the steps.
    Breakdown b = classify(out);
    row("whole session", double(out.size()), double(b.modes), t_lim, t_e, t_fl,
        w.known ? std::to_string(w.ends.size()) + "/" + std::to_string(shots.size() - 1) : "");
    bench::note("the program's bytes: " + std::to_string(b.glyphs) + " glyph, " +
                std::to_string(b.moves) + " cursor movement, " + std::to_string(b.erases) +
                " erase, " + std::to_string(b.modes) + " mode, " + std::to_string(b.bells) +
                " bell, " + std::to_string(b.other) + " other");
    if (w.known) {
        bench::note("write calls counted with strace: " + std::to_string(w.ends.size()) +
                    " to standard output, " + std::to_string(w.stream.size()) + " bytes; the " +
                    "terminal received " + std::to_string(out.size()) + " (" +
                    std::to_string(w.added_cr) + " CR added by the terminal's ONLCR while the " +
                    "listing command ran)" +
                    (w.to_stderr ? "; " + std::to_string(w.to_stderr) + " bytes to stderr" : ""));
    } else {
        bench::note("write calls not counted (no usable strace); the terminal read the output in " +
                    std::to_string(s.pty().read_chunks()) + " chunks");
    }
}

void typing_session(const std::string& trace_dir) {
    e2e::TempDir dir;
    bench::write_save(dir, "save.gsv", {1, 2, 3});
    std::string prefix = trace_dir.empty() ? "" : trace_dir + "/typing";
    Session s(dir, prefix);
    s.await_prompt("Filename ? ");
    e2e::CursorState start = s.pty().cursor();
    std::string text;
    // Neighbouring letters differ, so a missing or doubled key shows up as a wrong last character
    // in await_typed.
    for (int i = 0; i < 255; ++i) text += static_cast<char>('a' + i % 26);

    std::size_t typed_from = s.mark();
    s.type_keys(text);
    std::size_t typed_to = s.mark();

    // The wait and its shot lie between the two measured ranges, so the bytes spent on erasing
    // count for neither typing nor pasting.
    s.pty().send("\x1b"); // Esc: the answer erased
    s.await_typed(start, text, 0);

    std::size_t paste_from = s.mark();
    s.pty().send(text); // one write of 255 bytes: the program finds them all waiting
    s.await_typed(start, text, 255);
    // The paste is one wait and therefore one transition, against 255 for the typed text.
    std::size_t paste_to = s.mark();

    s.pty().send("\x1b");
    s.await_typed(start, text, 0);
    // Ends the program before its trace is read.
    s.answer("q", "");

    Writes w;
    if (!prefix.empty()) w = writes_of(prefix, s.pty().output());
    const auto& shots = s.shots();
    auto bytes = [&](std::size_t a, std::size_t b) {
        return double(shots[b].bytes - shots[a].bytes);
    };
    auto writes = [&](std::size_t a, std::size_t b) {
        return double(w.between(shots[a].bytes, shots[b].bytes));
    };
    // From column 12 of 80 the text starts three further rows, at 4 or 5 bytes per cursor
    // position, so the limit is 255 + 12 = 267 to 255 + 15 = 270 bytes, or about 1.05 per key.
    // Typing and pasting come to the same sum.
    double typed_limit = double(sum_limits(shots, typed_from, typed_to, limit_cells));
    double paste_limit = double(sum_limits(shots, paste_from, paste_to, limit_cells));

    bench::heading("1b. Terminal bytes per key: 255 characters at the file question (4 rows)");
    bench::note("limit: one glyph byte per key, a cursor position where the text starts a row; "
                "one write per screen update");
    std::vector<bench::Figure> f;
    f.push_back({"typed one at a time: bytes per key", bytes(typed_from, typed_to) / 255,
                 typed_limit / 255, "bytes", ""});
    f.push_back({"pasted in one read: bytes per key", bytes(paste_from, paste_to) / 255,
                 paste_limit / 255, "bytes", ""});
    if (w.known) {
        f.push_back({"typed one at a time: writes per key", writes(typed_from, typed_to) / 255, 1,
                     "write calls (strace)", ""});
        f.push_back({"pasted in one read: writes for the paste", writes(paste_from, paste_to), 1,
                     "write calls (strace)", ""});
    } else {
        bench::note("write calls not counted (no usable strace)");
    }
    bench::print_figures(f);
}

} // namespace

int main() {
    try {
        // Declared outside both sessions because their trace files are written here and read back
        // when each has ended.
        e2e::TempDir logs;
        std::string trace_dir = bench::strace_program().empty() ? "" : logs.path();
        fixed_session(trace_dir);
        typing_session(trace_dir);
    } catch (const std::exception& e) {
        std::cerr << "bench_terminal: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
