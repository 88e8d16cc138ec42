#include "console/command_output.hpp"

#include <algorithm>

namespace con {

void CommandOutputInterpreter::feed(Console& screen, std::string_view bytes) {
    for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        switch (state_) {
        case State::Esc:
            if (b >= 0x20 && b <= 0x2F) continue; // intermediates, as in ESC ( B
            if (b == '[')
                state_ = State::Csi;
            else if (b == ']')
                state_ = State::Osc;
            else
                state_ = State::Text; // the final byte: the sequence is dropped whole
            continue;
        case State::Csi:
            // Parameter bytes lie below 0x40 and are dropped on the way: in ESC [ 3 1 m the m
            // (0x6D) ends the sequence.
            if (b >= 0x40 && b <= 0x7E) state_ = State::Text;
            continue;
        case State::Osc:
            if (b == 7)
                state_ = State::Text;
            else if (b == 0x1B)
                state_ = State::OscEsc;
            continue;
        case State::OscEsc: state_ = b == '\\' ? State::Text : State::Osc; continue;
        case State::Text: break;
        }
        if (utf8_.in_sequence() && (b & 0xC0) != 0x80) {
            // A sequence cut short shows as one mark; the byte that cut it is output too.
            utf8_ = plat::CharDecoder{};
            screen.put_glyph('?');
        }
        if (b >= 0x80 || utf8_.in_sequence()) {
            switch (utf8_.feed(b)) {
            case plat::CharDecoder::Step::Need: continue;
            case plat::CharDecoder::Step::Invalid: screen.put_glyph('?'); continue;
            case plat::CharDecoder::Step::Done: {
                int code = plat::cp437_from_unicode(utf8_.value());
                screen.put_glyph(code > 0 ? static_cast<std::uint8_t>(code) : '?');
                continue;
            }
            }
        }
        switch (b) {
        case 0x1B: state_ = State::Esc; break;
        case '\r': screen.col = 1; break;
        case '\n': screen.line_end(); break;
        case '\b':
            // Column 81 means the row is full and its wrap still due; it counts as column 80, so
            // BS from there lands on 79.
            if (screen.col > Cols) screen.col = Cols;
            if (screen.col > 1) --screen.col;
            break;
        case '\t':
            if (screen.col <= Cols) {
                // Stops are columns 1, 9, 17 and so on: from 10, (9 / 8 + 1) * 8 + 1 = 17. From 73
                // to 80 the sum is 81, held to 80 so that a tab does not wrap.
                int next = ((screen.col - 1) / 8 + 1) * 8 + 1;
                screen.col = next > Cols ? Cols : next;
            }
            break;
        case 7: ++screen.pending.bells; break;
        default:
            if (b >= 32 && b != 127) screen.put_glyph(b);
            break;
        }
    }
}

namespace {
bool is_control(char32_t u) {
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}
} // namespace

int CommandOutputFilter::feed(std::string_view bytes, std::string& out, int column) {
    for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        if (decoder_.in_sequence() && (b & 0xC0) != 0x80) {
            // Cut short: one mark, and the byte that cut it starts afresh.
            decoder_ = plat::CharDecoder{};
            held_.clear();
            out += '?';
            ++column;
        }
        held_ += ch;
        switch (decoder_.feed(b)) {
        case plat::CharDecoder::Step::Need: continue;
        case plat::CharDecoder::Step::Invalid:
            out += '?';
            ++column;
            break;
        case plat::CharDecoder::Step::Done:
            if (decoder_.value() == '\n') {
                out += '\n';
                column = 1;
            } else if (decoder_.value() == '\t') {
                // The blanks up to the next tab stop, as the screen moves there: the listing
                // aligns its columns with tabs, and the log's rows are the screen's rows.
                if (column <= Cols) {
                    int next = std::min(((column - 1) / 8 + 1) * 8 + 1, Cols);
                    out.append(static_cast<std::size_t>(next - column), ' ');
                    column = next;
                }
            } else if (!is_control(decoder_.value())) {
                out += held_;
                ++column;
            }
            break;
        }
        held_.clear();
    }
    return column;
}

} // namespace con
