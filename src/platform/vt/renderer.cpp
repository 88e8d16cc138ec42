#include "platform/vt/renderer.hpp"

#include <algorithm>
#include <string_view>

#include "platform/cp437.hpp"
#include "platform/vt/sequences.hpp"

namespace plat {

namespace {

using Grid = VtRenderer::Grid;
using Pen = VtRenderer::Pen;

constexpr std::uint8_t Blank = ' ';

std::uint8_t visible_code(std::uint8_t c) {
    return c == 0 ? Blank : c;
}

// What of the model the terminal can show, and how it behaves.
struct Geometry {
    int rows = 0;        // model rows drawn
    int cols = 0;        // model columns drawn
    int term_cols = 0;   // a glyph in this column leaves the terminal's pending wrap
    bool region = false; // rows 1-24 are the scroll region
    int notice_row = 0;  // the terminal's bottom row, given to the notice of a small window
};

// Smaller than the text window and its width: the player could not see the question.
bool too_small(TermSize size) {
    return size.rows < WindowRows || size.cols < ScreenCols;
}

Geometry geometry(TermSize size, bool region) {
    Geometry g;
    g.rows = std::clamp(size.rows, 0, ScreenRows);
    g.cols = std::clamp(size.cols, 0, ScreenCols);
    g.term_cols = size.cols;
    g.region = region;
    if (too_small(size) && size.rows > 0) {
        g.notice_row = size.rows;
        g.rows = std::min(g.rows, size.rows - 1);
    }
    return g;
}

std::string csi(int n, char final) {
    std::string s(vt::Csi);
    if (n != 1) s += std::to_string(n);
    s += final;
    return s;
}

std::string cup(int row, int col) {
    std::string s(vt::Csi);
    if (row != 1 || col != 1) s += std::to_string(row);
    if (col != 1) {
        s += ';';
        s += std::to_string(col);
    }
    s += 'H';
    return s;
}

// What the bottom row of a small window says, in reverse video and cut to its width.
std::string notice(TermSize size, Pen& pen) {
    std::string text = small_window_notice(size.rows, size.cols);
    std::string out = cup(size.rows, 1);
    out += vt::ReverseVideo;
    out += text;
    out += vt::ResetAttributes;
    int n = static_cast<int>(text.size());
    pen = n >= size.cols ? Pen{size.rows, size.cols, true} : Pen{size.rows, n + 1, false};
    return out;
}

// Writes cells and moves the cursor by the cheapest means, keeping `shown` and `pen` true
// to what the terminal does with the bytes.
class Painter {
  public:
    Painter(Grid& shown, Pen& pen, const Geometry& g, std::string& out)
        : shown_(shown), pen_(pen), g_(g), out_(out) {}

    // The shortest bytes that move the cursor to (r, c). Relative moves only where the
    // terminal's behaviour is certain: never from the pending-wrap state (terminals differ
    // there) and no line feed that would scroll.
    std::string move_seq(int r, int c) const {
        if (pen_.row == r && pen_.col == c && !pen_.wrap) return {};
        std::string best = cup(r, c);
        auto consider = [&](std::string s) {
            if (s.size() < best.size()) best = std::move(s);
        };
        if (pen_.row == r) {
            if (c == 1) consider("\r");
            if (!pen_.wrap && c > pen_.col) consider(csi(c - pen_.col, 'C'));
            if (!pen_.wrap && c < pen_.col) {
                int n = pen_.col - c;
                if (n <= 3) consider(std::string(static_cast<std::size_t>(n), '\b'));
                consider(csi(n, 'D'));
            }
        } else if (pen_.row > 0 && r == pen_.row + 1 && c == 1 &&
                   !(g_.region && pen_.row == WindowRows)) {
            consider("\r\n");
        }
        return best;
    }

    void move_to(int r, int c) {
        out_ += move_seq(r, c);
        pen_ = {r, c, false};
    }

    // Gets the cursor to (r, c) for writing there: by a move, or by writing again the cells
    // that stand before c on the row when that is shorter.
    void reach(int r, int c) {
        std::string direct = move_seq(r, c);
        if (direct.empty()) return;
        std::size_t best = direct.size();
        int resend_from = 0; // 0: move directly
        if (pen_.row == r && !pen_.wrap && pen_.col <= c) {
            std::size_t cost = resend_cost(r, pen_.col, c);
            if (cost <= best) {
                best = cost;
                resend_from = pen_.col;
            }
        }
        std::string to_start = move_seq(r, 1);
        if (c > 1 && to_start.size() < best) {
            std::size_t cost = to_start.size() + resend_cost(r, 1, c);
            if (cost < best) {
                best = cost;
                resend_from = 1;
            }
        }
        if (resend_from == 0) {
            out_ += direct;
            pen_ = {r, c, false};
            return;
        }
        if (resend_from == 1 && !(pen_.row == r && pen_.col == 1 && !pen_.wrap)) move_to(r, 1);
        for (int x = resend_from; x < c; ++x) put(r, x, shown_[r - 1][x - 1]);
    }

    void put(int r, int c, std::uint8_t code) {
        code = visible_code(code);
        out_ += glyph(code);
        shown_[r - 1][c - 1] = code;
        if (c >= g_.term_cols)
            pen_ = {r, c, true};
        else
            pen_ = {r, c + 1, false};
    }

    // Brings row r of the terminal to the model's row.
    void row(int r, const Frame& model) {
        const auto& want = model.cells[r - 1];
        auto& have = shown_[r - 1];
        int last = 0; // the last column that shows a glyph other than blank
        for (int c = g_.cols; c >= 1; --c) {
            if (visible_code(want[c - 1]) != Blank) {
                last = c;
                break;
            }
        }
        for (int c = 1; c <= last; ++c) {
            if (visible_code(want[c - 1]) == have[c - 1]) continue;
            reach(r, c);
            put(r, c, want[c - 1]);
        }
        bool tail_dirty = false;
        for (int c = last + 1; c <= g_.cols; ++c) tail_dirty = tail_dirty || have[c - 1] != Blank;
        if (!tail_dirty) return;
        // Blanks written one by one, or erase to the end of the line: whichever is shorter.
        Grid by_cells = shown_;
        Pen by_cells_pen = pen_;
        std::string cells;
        Painter p(by_cells, by_cells_pen, g_, cells);
        for (int c = last + 1; c <= g_.cols; ++c) {
            if (by_cells[r - 1][c - 1] == Blank) continue;
            p.reach(r, c);
            p.put(r, c, Blank);
        }
        std::string erase = move_seq(r, last + 1);
        erase += vt::EraseToLineEnd;
        if (cells.size() <= erase.size()) {
            out_ += cells;
            have = by_cells[r - 1];
            pen_ = by_cells_pen;
        } else {
            out_ += erase;
            for (int c = last + 1; c <= g_.cols; ++c) have[c - 1] = Blank;
            pen_ = {r, last + 1, false};
        }
    }

    void all_rows(const Frame& model) {
        for (int r = 1; r <= g_.rows; ++r) row(r, model);
    }

  private:
    std::size_t resend_cost(int r, int from, int to) const {
        std::size_t n = 0;
        for (int x = from; x < to; ++x) n += glyph(shown_[r - 1][x - 1]).size();
        return n;
    }

    Grid& shown_;
    Pen& pen_;
    const Geometry& g_;
    std::string& out_;
};

// The cursor seen on the screen: the same position whether or not a wrap is pending.
bool pen_shows_at(const Pen& pen, int r, int c) {
    return pen.row == r && pen.col == c;
}

// One way of bringing the terminal to the model: the bytes and what the terminal then shows.
struct Plan {
    std::string bytes;
    Grid shown;
    Pen pen;
};

Plan paint(std::string prefix, const Grid& shown, const Pen& pen, const Frame& model,
           const Geometry& g) {
    Plan plan{std::move(prefix), shown, pen};
    if (g.rows == 0 || g.cols == 0) return plan;
    Painter p(plan.shown, plan.pen, g, plan.bytes);
    p.all_rows(model);
    if (model.cursor_visible) {
        // Past the end of the row the cursor shows in column 80.
        int r = std::min(model.row, g.rows);
        int c = std::min(model.col, g.cols);
        if (!pen_shows_at(plan.pen, r, c)) p.reach(r, c);
    }
    return plan;
}

std::string_view shape_sequence(CursorShape s) {
    // Blinking, like the PC's own cursor: underline for overwrite, block for insert.
    return s == CursorShape::Block ? vt::BlockCursor : vt::UnderlineCursor;
}

// The plain difference always works; a blanking or scrolls since the last update may offer a
// shorter way, taken when it is.
Plan shortest_plan(const Grid& shown, const Pen& pen, const Frame& model, const Geometry& g,
                   bool full) {
    Plan best = paint({}, shown, pen, model, g);
    // Erasing the screen would take the notice with it.
    if (!full && model.pending.cleared && g.notice_row == 0) {
        Grid blank;
        for (auto& r : blank) r.fill(Blank);
        Pen from = pen;
        if (from.wrap) from.row = 0; // terminals differ on whether erasing keeps a pending wrap
        Plan p = paint(std::string(vt::EraseScreen), blank, from, model, g);
        if (p.bytes.size() < best.bytes.size()) best = std::move(p);
    }
    if (!full && model.pending.scrolls > 0 && g.region && g.rows >= WindowRows) {
        int n = std::min(model.pending.scrolls, WindowRows);
        Grid scrolled = shown;
        for (int r = 1; r <= WindowRows; ++r) {
            if (r + n <= WindowRows)
                scrolled[r - 1] = scrolled[r + n - 1];
            else
                scrolled[r - 1].fill(Blank);
        }
        std::string unused;
        Grid shown_copy = shown;
        Pen pen_copy = pen;
        std::string prefix = Painter(shown_copy, pen_copy, g, unused).move_seq(WindowRows, 1);
        // At the region's bottom row each line feed scrolls rows 1-24 up by one.
        prefix.append(static_cast<std::size_t>(n), '\n');
        Plan p = paint(std::move(prefix), scrolled, Pen{WindowRows, 1, false}, model, g);
        if (p.bytes.size() < best.bytes.size()) best = std::move(p);
    }
    return best;
}

} // namespace

std::string VtRenderer::start_afresh(TermSize size) {
    std::string out(vt::ResetAttributes);
    if (size.rows >= WindowRows) {
        out += vt::TextWindowRegion;
        region_set_ = true;
    } else if (region_set_) {
        out += vt::WholeScreenRegion;
        region_set_ = false;
    }
    out += vt::CursorHome;
    out += vt::EraseScreen;
    for (auto& r : shown_) r.fill(Blank);
    pen_ = {1, 1, false};
    if (too_small(size) && size.rows > 0 && size.cols > 0) out += notice(size, pen_);
    term_visible_ = -1;
    term_shape_ = -1;
    known_ = true;
    last_size_ = size;
    return out;
}

std::string VtRenderer::show_cursor(const Frame& model, int rows, int cols) {
    std::string out;
    if (!model.cursor_visible || rows == 0 || cols == 0) return out;
    int shape = static_cast<int>(model.shape);
    if (term_shape_ != shape) {
        out += shape_sequence(model.shape);
        term_shape_ = shape;
    }
    if (term_visible_ != 1) {
        out += vt::ShowCursor;
        term_visible_ = 1;
    }
    return out;
}

std::string VtRenderer::update(Frame& model, TermSize size) {
    std::string out;
    bool full = !known_ || size.rows != last_size_.rows || size.cols != last_size_.cols;
    if (full) out += start_afresh(size);
    Geometry g = geometry(size, region_set_);

    if (!model.cursor_visible && term_visible_ != 0) {
        out += vt::HideCursor;
        term_visible_ = 0;
    }
    Plan best = shortest_plan(shown_, pen_, model, g, full);
    out += best.bytes;
    shown_ = best.shown;
    pen_ = best.pen;
    out.append(static_cast<std::size_t>(model.pending.bells), '\a');
    out += show_cursor(model, g.rows, g.cols);

    // ScreenRows and columns the terminal cannot show are taken as shown, so that the shadow
    // equals the model.
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenCols; ++c)
            if (r > g.rows || c > g.cols)
                shown_[r - 1][c - 1] = visible_code(model.cells[r - 1][c - 1]);
    model.clear_pending();
    return out;
}

void VtRenderer::invalidate() {
    known_ = false;
    pen_ = {};
}

void VtRenderer::adopt(const Frame& model) {
    for (int r = 0; r < ScreenRows; ++r)
        for (int c = 0; c < ScreenCols; ++c) shown_[r][c] = visible_code(model.cells[r][c]);
    pen_ = {};
    term_visible_ = -1;
}

std::string VtRenderer::place_cursor(const Frame& model, TermSize size) {
    if (!known_) return {};
    Geometry g = geometry(size, region_set_);
    if (g.rows == 0 || g.cols == 0) return {};
    std::string out;
    Painter p(shown_, pen_, g, out);
    int r = std::min(model.row, g.rows);
    if (model.col <= g.cols) {
        p.move_to(r, model.col);
    } else {
        // Past the end of the row: the terminal's pending wrap is the same state.
        int c = g.cols;
        if (!(pen_shows_at(pen_, r, c) && pen_.wrap)) {
            p.reach(r, c);
            p.put(r, c, shown_[r - 1][c - 1]);
        }
    }
    return out;
}

std::string VtRenderer::final_sequence(const Frame& model, TermSize size) const {
    Geometry g = geometry(size, region_set_);
    // Resetting the scroll region homes the cursor, so the position comes after it.
    std::string out(vt::WholeScreenRegion);
    out += vt::ResetAttributes;
    out += cup(std::clamp(model.row, 1, std::max(g.rows, 1)),
               std::clamp(model.col, 1, std::max(g.cols, 1)));
    out += vt::DefaultCursor;
    out += vt::ShowCursor;
    return out;
}

std::string VtRenderer::reset_sequence() {
    // Saving and restoring the cursor around the region reset keeps it where it is.
    std::string out(vt::SaveCursor);
    out += vt::WholeScreenRegion;
    out += vt::RestoreCursor;
    out += vt::ResetAttributes;
    out += vt::DefaultCursor;
    out += vt::ShowCursor;
    return out;
}

} // namespace plat
