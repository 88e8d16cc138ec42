#include "console/line_editor.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "platform/keyboard.hpp"
#include "platform/platform.hpp"

namespace con {

namespace {

enum class Action {
    Character,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    WordLeft,
    WordRight,
    Home,
    End,
    EraseToEnd,
    EraseAll,
    ToggleInsert,
    Tab,
    Break,
    Nothing,
    KeepInsertNothing, // F1-F12: nothing at all, insert mode included
    FunctionKeyLine,
    Bell,
    Unmappable,
    Resized,
    EndOfInput,
};

// The control keys by the code a terminal sends for them; every other code is a character.
// Ctrl-H, Ctrl-M and Esc (8, 13 and 27, and DEL) come decoded as Backspace, Enter and Esc.
Action control_action(std::uint8_t c) {
    switch (c) {
    case 2: return Action::WordLeft;         // Ctrl-B
    case 3: return Action::Break;            // Ctrl-C
    case 5: return Action::EraseToEnd;       // Ctrl-E
    case 6: return Action::WordRight;        // Ctrl-F
    case 7: return Action::Bell;             // Ctrl-G
    case 9: return Action::Tab;              // Ctrl-I
    case 10: return Action::Nothing;         // Ctrl-J
    case 11: return Action::Home;            // Ctrl-K
    case 12: return Action::Bell;            // Ctrl-L
    case 14: return Action::End;             // Ctrl-N
    case 18: return Action::ToggleInsert;    // Ctrl-R
    case 20: return Action::FunctionKeyLine; // Ctrl-T
    case 21: return Action::EraseAll;        // Ctrl-U
    case 28: return Action::Right;           // Ctrl-backslash
    case 29: return Action::Left;            // Ctrl-]
    case 30: return Action::Bell;            // Ctrl-^
    case 31: return Action::Bell;            // Ctrl-_
    default: return Action::Character;
    }
}

Action action_of(const plat::Key& k) {
    using K = plat::KeyKind;
    switch (k.kind) {
    case K::Char: return k.glyph ? Action::Character : control_action(k.ch);
    case K::Backspace: return Action::Backspace;
    case K::Enter: return Action::Enter;
    case K::Esc: return Action::EraseAll;
    case K::Left: return Action::Left;
    case K::Right: return Action::Right;
    case K::Home: return Action::Home;
    case K::End: return Action::End;
    case K::Insert: return Action::ToggleInsert;
    case K::Delete: return Action::Delete;
    case K::CtrlLeft: return Action::WordLeft;
    case K::CtrlRight: return Action::WordRight;
    case K::CtrlEnd: return Action::EraseToEnd;
    case K::Function: return Action::KeepInsertNothing;
    case K::Up:
    case K::Down:
    case K::PageUp:
    case K::PageDown:
    case K::CtrlHome:
    case K::CtrlPageUp:
    case K::CtrlPageDown:
    case K::ModifiedFunction:
    case K::ShiftTab:
    case K::Alt:
    case K::Unknown: return Action::Bell;
    case K::Unmappable: return Action::Unmappable;
    case K::EndOfInput: return Action::EndOfInput;
    case K::Resized: return Action::Resized;
    }
    return Action::Bell;
}

// Keys that end insert mode as they act, as the PC's own line editor does.
bool ends_insert(Action a) {
    switch (a) {
    case Action::Enter:
    case Action::Break:
    case Action::Nothing:
    case Action::EraseAll:
    case Action::EraseToEnd:
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight: return true;
    default: return false;
    }
}

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

class Editor {
  public:
    Editor() : screen_(console()), keys_(*plat::current().keyboard) {
        // The answer runs inside the text window; asked on row 25, it starts at the window's
        // bottom row, where its first wrap would have put it.
        if (screen_.row > WindowRows) screen_.line_end();
        start_row_ = screen_.row;
        start_col_ = screen_.col;
    }

    std::string run() {
        screen_.cursor_visible = true;
        for (;;) {
            plat::Key k = next_key();
            Action a = action_of(k);
            if (a == Action::Character) {
                take_batch(k.ch);
                continue;
            }
            if (act(a)) return text_;
        }
    }

  private:
    Console& screen_;
    plat::Keyboard& keys_;
    std::string text_;
    std::size_t cursor_ = 0;
    bool insert_ = false;
    int start_row_ = 1;             // where text position 0 stands; goes up as the window scrolls
    int start_col_ = 1;             // 81 when the answer begins past the end of a row
    std::optional<plat::Key> held_; // the editing key that ended a batch

    plat::Key next_key() {
        if (held_) {
            plat::Key k = *held_;
            held_.reset();
            return k;
        }
        screen_.shape = insert_ ? CursorShape::Block : CursorShape::Underline;
        if (!keys_.key_waiting()) present();
        return keys_.next_key();
    }

    // Characters that arrive together are put in and drawn once per batch.
    void take_batch(std::uint8_t first) {
        std::string batch(1, static_cast<char>(first));
        while (batch.size() < BatchMax && keys_.key_waiting()) {
            plat::Key k = keys_.next_key();
            if (action_of(k) != Action::Character) {
                held_ = k;
                break;
            }
            batch += static_cast<char>(k.ch);
        }
        type_chars(batch);
    }

    // The screen place of text position i, counted on from the start as 80-column rows.
    void cell_of(std::size_t i, int& r, int& c) const {
        int off = start_col_ - 1 + static_cast<int>(i);
        r = start_row_ + off / Cols;
        c = off % Cols + 1;
    }

    void set_cell(std::size_t i, std::uint8_t ch) {
        int r = 0, c = 0;
        cell_of(i, r, c);
        if (r >= 1 && r <= WindowRows) screen_.cells[r - 1][c - 1] = ch;
    }

    void place_cursor() {
        if (cursor_ < text_.size()) {
            cell_of(cursor_, screen_.row, screen_.col);
        } else if (text_.empty()) {
            screen_.row = start_row_;
            screen_.col = start_col_;
        } else {
            // Behind the last character; past the end of its row when it fills column 80.
            cell_of(text_.size() - 1, screen_.row, screen_.col);
            ++screen_.col;
        }
    }

    // Scrolls the window until the text's last row is inside it.
    void make_room() {
        if (text_.empty()) return;
        int r = 0, c = 0;
        cell_of(text_.size() - 1, r, c);
        for (; r > WindowRows; --r) {
            screen_.scroll_window();
            --start_row_;
        }
    }

    // Writes the text again from position `from`, blanks what the text no longer covers of
    // its old length, and puts the cursor back.
    void redraw(std::size_t from, std::size_t old_length) {
        make_room();
        for (std::size_t i = from; i < text_.size(); ++i)
            set_cell(i, static_cast<std::uint8_t>(text_[i]));
        for (std::size_t i = std::max(from, text_.size()); i < old_length; ++i) set_cell(i, ' ');
        place_cursor();
    }

    // Typed characters at the cursor: those that fit go in, and the rest are refused with
    // one bell. The text is then what the same keys typed one at a time would leave, however
    // they were batched.
    void type_chars(std::string_view chars) {
        std::size_t room = AnswerMax - (insert_ ? text_.size() : cursor_);
        if (chars.size() > room) {
            bell();
            chars = chars.substr(0, room);
        }
        if (!chars.empty()) put_chars(chars);
    }

    // Characters of one key at the cursor; refused whole, with one bell, beyond the limit.
    void put_chars(std::string_view chars) {
        std::size_t n = chars.size();
        std::size_t length = insert_ ? text_.size() + n : std::max(text_.size(), cursor_ + n);
        if (length > AnswerMax) {
            bell();
            return;
        }
        std::size_t old_length = text_.size();
        std::size_t from = cursor_;
        if (insert_)
            text_.insert(cursor_, chars);
        else
            text_.replace(cursor_, std::min(n, text_.size() - cursor_), chars);
        cursor_ += n;
        redraw(from, old_length);
    }

    void erase(std::size_t at, std::size_t count) {
        std::size_t old_length = text_.size();
        text_.erase(at, count);
        redraw(at, old_length);
    }

    // The answer is over: the cursor at the text's end, hidden again, and a redirected
    // log gets the text behind its question.
    void finish() {
        cursor_ = text_.size();
        insert_ = false;
        place_cursor();
        screen_.cursor_visible = false;
        if (!stdout_is_console()) echo_to_stream(text_);
    }

    // Keys that move the cursor; true when a was one.
    bool move_cursor(Action a) {
        switch (a) {
        case Action::Left:
            if (cursor_ > 0) --cursor_;
            break;
        case Action::Right:
            if (cursor_ >= text_.size()) {
                put_chars(" "); // at the end, a blank goes in
                return true;
            }
            ++cursor_;
            break;
        case Action::WordLeft:
            while (cursor_ > 0 && !is_word_char(text_[cursor_ - 1])) --cursor_;
            while (cursor_ > 0 && is_word_char(text_[cursor_ - 1])) --cursor_;
            break;
        case Action::WordRight:
            while (cursor_ < text_.size() && is_word_char(text_[cursor_])) ++cursor_;
            while (cursor_ < text_.size() && !is_word_char(text_[cursor_])) ++cursor_;
            break;
        case Action::Home: cursor_ = 0; break;
        case Action::End: cursor_ = text_.size(); break;
        default: return false;
        }
        place_cursor();
        return true;
    }

    // Keys that change the text; true when a was one.
    bool edit_text(Action a) {
        switch (a) {
        case Action::Backspace:
            if (text_.empty()) break;
            if (cursor_ > 0) --cursor_;
            erase(cursor_, 1); // at the start, the character under the cursor
            break;
        case Action::Delete:
            if (cursor_ < text_.size()) erase(cursor_, 1);
            break;
        case Action::EraseToEnd: erase(cursor_, text_.size() - cursor_); break;
        case Action::EraseAll:
            cursor_ = 0;
            erase(0, text_.size());
            break;
        case Action::Tab: put_chars(std::string(8 - cursor_ % 8, ' ')); break;
        default: return false;
        }
        return true;
    }

    // True when the answer is complete.
    bool act(Action a) {
        if (ends_insert(a)) insert_ = false;
        if (move_cursor(a) || edit_text(a)) return false;
        switch (a) {
        case Action::Character: break; // taken by take_batch
        case Action::Enter: finish(); return true;
        case Action::Break: finish(); break_stop();
        case Action::EndOfInput: finish(); failure_stop(msg::InputPastEnd);
        case Action::ToggleInsert: insert_ = !insert_; break;
        case Action::FunctionKeyLine: screen_.set_fkey_line(!screen_.fkey_line); break;
        case Action::Bell: bell(); break;
        case Action::Unmappable:
            // It cannot go into the answer, and a script must not go on with the answer it
            // meant minus one character.
            if (stdin_is_console()) {
                bell();
                break;
            }
            finish();
            failure_stop(msg::TypeMismatch);
        case Action::Resized:
            redraw_all();
            present();
            break;
        default: break;
        }
        return false;
    }
};

} // namespace

std::string read_answer_line() {
    Editor editor;
    return editor.run();
}

} // namespace con
