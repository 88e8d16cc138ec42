// A real terminal emulator (libvterm) fed with the bytes the program sends, to read back
// what a user would see on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vterm.h>

#include "console/console_model.hpp"
#include "platform/cp437.hpp"

namespace oracle {

using plat::append_utf8;

class VtScreen {
  public:
    VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &VtScreen::on_prop, &VtScreen::on_bell,
            nullptr, nullptr, nullptr,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~VtScreen() { vterm_free(vt_); }
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void feed(std::string_view bytes) {
        if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    void resize(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
        vterm_set_size(vt_, rows, cols);
    }

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The character in row r, column c (1-based); an empty cell is a blank.
    char32_t at(int r, int c) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    // Columns 1..cols of row r as UTF-8.
    std::string row(int r, int cols) const {
        std::string s;
        for (int c = 1; c <= cols; ++c) append_utf8(s, at(r, c));
        return s;
    }
    std::string row(int r) const { return row(r, cols_); }

    int cursor_row() const { return cursor().row + 1; }
    int cursor_col() const { return cursor().col + 1; }

    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursor_blink = true;
    int bells = 0;

  private:
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    static int on_prop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = val->number;
        if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink = val->boolean;
        return 1;
    }
    static int on_bell(void* user) {
        ++static_cast<VtScreen*>(user)->bells;
        return 1;
    }

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_;
    int cols_;
};

// Row r of the model, columns 1..cols, as the terminal should show it.
inline std::string model_row(const con::Console& m, int r, int cols = con::Cols) {
    std::string s;
    for (int c = 1; c <= cols; ++c) {
        std::uint8_t code = m.cells[r - 1][c - 1];
        s += plat::cp437_glyph(code == 0 ? ' ' : code);
    }
    return s;
}

} // namespace oracle
