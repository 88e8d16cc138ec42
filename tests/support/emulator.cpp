/*
 * Feeds a program's output to libvterm and turns the resulting screen back into text, attributes
 * and cursor state that tests can compare. Bytes enter through feed(), and while libvterm parses
 * them it calls the hooks, which store cursor look, active screen, bells and lost rows in the
 * Emulator. Rows, cells and the cursor position are instead asked of libvterm at each read, so
 * they show the state after the latest feed() or resize(). Callers count from 1 and libvterm from
 * 0; the conversion is made here.
 */
#include "support/emulator.hpp"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vterm.h>

#include "support/utf8.hpp"

namespace support {

namespace {

// Cells as text; an empty cell is a blank, the right half of a wide glyph adds nothing.
std::string cells_text(int cols, const std::function<VTermScreenCell(int)>& cell_at) {
    std::string out;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell = cell_at(c);
        // The value -1 marks the right half of a wide glyph. It turns up here when cell() asks for
        // that half by itself, and then reads as a blank.
        if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            support::append_utf8(out, cell.chars[i]);
        if (cell.width == 2) ++c;
    }
    return out;
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

// Stands outside the unnamed namespaces because Emulator's friend declaration names
// support::EmulatorHooks, which lets the hooks write private fields.
struct EmulatorHooks {
    static Emulator& self(void* user) { return *static_cast<Emulator*>(user); }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        Emulator& e = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: e.visible_ = val->boolean; break;
        case VTERM_PROP_CURSORBLINK: e.blink_ = val->boolean; break;
        case VTERM_PROP_CURSORSHAPE: e.shape_ = val->number; break;
        case VTERM_PROP_ALTSCREEN: e.alt_screen_ = val->boolean; break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++self(user).bells_;
        return 1;
    }
    // Takes the width from libvterm, not from cols_: a shrinking resize() can push rows from
    // inside vterm_set_size, before cols_ has its new value.
    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        self(user).scrollback_.push_back(
            trim_right(cells_text(cols, [&](int c) { return cells[c]; })));
        return 1;
    }
};

namespace {
// With no sb_popline, a window that grows takes no rows back, so scrollback_ only gets longer.
const VTermScreenCallbacks Callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = EmulatorHooks::settermprop,
    .bell = EmulatorHooks::bell,
    .resize = nullptr,
    .sb_pushline = EmulatorHooks::sb_pushline,
    .sb_popline = nullptr,
};
} // namespace

Emulator::Emulator(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &Callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // Comes after the callbacks are set, so that properties reported during the reset reach the
    // hooks.
    vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() {
    vterm_free(vt_);
}

void Emulator::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Emulator::resize(int rows, int cols) {
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
}

std::string Emulator::row_raw(int r) const {
    if (r < 1 || r > rows_) throw std::out_of_range("no such row");
    return cells_text(cols_, [&](int c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
        return cell;
    });
}

std::string Emulator::row(int r) const {
    return trim_right(row_raw(r));
}

CellInfo Emulator::cell(int r, int c) const {
    if (r < 1 || r > rows_ || c < 1 || c > cols_) throw std::out_of_range("no such cell");
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &vc);
    CellInfo out;
    out.text = cells_text(1, [&](int) { return vc; });
    out.bold = vc.attrs.bold;
    // The field holds a style (single, double, curly), so every nonzero value counts as
    // underlined.
    out.underline = vc.attrs.underline != 0;
    out.blink = vc.attrs.blink;
    out.reverse = vc.attrs.reverse;
    auto colour = [](const VTermColor& col, bool is_default) {
        // Tested first because a default colour also carries an ordinary RGB or indexed value.
        // Palette entry 1 gives 1, the default -1, a direct colour -2.
        if (is_default) return CellInfo::DefaultColour;
        if (VTERM_COLOR_IS_INDEXED(&col)) return static_cast<int>(col.indexed.idx);
        return CellInfo::RgbColour;
    };
    out.fg = colour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg));
    out.bg = colour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg));
    return out;
}

CursorState Emulator::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1, visible_, shape_, blink_};
}

} // namespace support
