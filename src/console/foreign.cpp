/*
 * Draws a byte stream into a Console. The state machine takes the bytes of escape sequences first;
 * what is left goes through the UTF-8 decoder or, as plain ASCII, to the cursor rules. State and
 * decoder outlive the call, so a sequence may be split between two calls, and two streams must not
 * share an object.
 */
#include "console/foreign.hpp"

namespace con {

void ForeignText::feed(Console& screen, std::string_view bytes) {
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
            if (b >= 0x40 && b <= 0x7E) state_ = State::Text;
            continue;
        case State::Osc:
            if (b == 7)
                state_ = State::Text;
            else if (b == 0x1B)
                state_ = State::OscEsc;
            continue;
        // ESC and a backslash close the string; after another byte the string goes on, so its text
        // stays off the screen.
        case State::OscEsc: state_ = b == '\\' ? State::Text : State::Osc; continue;
        case State::Text: break;
        }
        if (utf8_.in_sequence() && (b & 0xC0) != 0x80) {
            // A sequence cut short shows as one mark; the byte that cut it is output too.
            utf8_ = plat::Utf8Decoder{};
            screen.put_glyph('?');
        }
        if (b >= 0x80 || utf8_.in_sequence()) {
            switch (utf8_.feed(b)) {
            case plat::Utf8Decoder::Step::Need: continue;
            case plat::Utf8Decoder::Step::Invalid: screen.put_glyph('?'); continue;
            case plat::Utf8Decoder::Step::Done: {
                int code = plat::cp437_from_unicode(utf8_.value());
                screen.put_glyph(code > 0 ? static_cast<std::uint8_t>(code) : '?');
                continue;
            }
            }
        }
        switch (b) {
        case 0x1B: state_ = State::Esc; break;
        case '\r': screen.col = 1; break;
        // LF goes to column 1 as well, so a bare LF starts a new line just as CR LF does.
        case '\n': screen.line_end(); break;
        case '\b':
            if (screen.col > Cols) screen.col = Cols;
            if (screen.col > 1) --screen.col;
            break;
        case '\t':
            // At column 81 a tab does nothing. From 73 to 80 the next stop would be 81 and is cut
            // to 80, so the tab stays in its row.
            if (screen.col <= Cols) {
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

} // namespace con
