#include "platform/vt/keys.hpp"

#include <array>

#include "platform/key_chars.hpp"

namespace plat {

namespace {

constexpr std::uint8_t EscByte = 0x1B;

// Parameters longer than this are no key any terminal sends; they are consumed, not kept.
constexpr std::size_t ParamMax = 16;
constexpr int NumberMax = 9999;

// The bytes of one key, with the one result that may be held back for the next key.
struct Source {
    Input& in;
    std::array<ReadResult, 2>& held;
    int& holding;

    ReadResult take(int timeout_ms) {
        if (holding > 0) {
            ReadResult r = held[0];
            held[0] = held[1];
            --holding;
            return r;
        }
        return in.read_byte(timeout_ms);
    }
    // A timeout belongs to nobody; everything else is kept, in order, for the next key.
    void hold(const ReadResult& r) {
        if (r.status == ReadStatus::Timeout || holding == 2) return;
        held[static_cast<std::size_t>(holding++)] = r;
    }
    // The next byte of a sequence: within the escape timeout, since a terminal sends a
    // sequence in one go, though it may come in more than one read.
    bool next_byte(std::uint8_t& b) {
        ReadResult r = take(EscTimeoutMs);
        if (r.status != ReadStatus::Byte) {
            hold(r);
            return false;
        }
        b = r.byte;
        return true;
    }
};

Key key(KeyKind kind, std::uint8_t ch = 0) {
    return {kind, ch, false};
}

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8).
struct Modifiers {
    bool any = false;
    bool alt = false; // Alt or Meta
    bool ctrl = false;
};

Modifiers modifiers_of(int param) {
    if (param <= 1) return {};
    int m = param - 1;
    return {true, (m & 10) != 0, (m & 4) != 0};
}

// An editing key with modifiers: Ctrl gives the Ctrl form where the keyboard has one, Shift
// alone changes nothing, and the rest mean nothing here.
Key modified(KeyKind base, Modifiers m) {
    if (!m.any) return key(base);
    if (m.alt) return key(KeyKind::Unknown);
    if (!m.ctrl) return key(base);
    switch (base) {
    case KeyKind::Left: return key(KeyKind::CtrlLeft);
    case KeyKind::Right: return key(KeyKind::CtrlRight);
    case KeyKind::Home: return key(KeyKind::CtrlHome);
    case KeyKind::End: return key(KeyKind::CtrlEnd);
    case KeyKind::PageUp: return key(KeyKind::CtrlPageUp);
    case KeyKind::PageDown: return key(KeyKind::CtrlPageDown);
    default: return key(KeyKind::Unknown);
    }
}

Key function_key(int number, Modifiers m) {
    return m.any ? key(KeyKind::ModifiedFunction, static_cast<std::uint8_t>(number))
                 : key(KeyKind::Function, static_cast<std::uint8_t>(number));
}

// The key of a final letter shared by the CSI and SS3 forms (arrows, Home, End, F1-F4).
bool letter_key(std::uint8_t final, Modifiers m, Key& out) {
    switch (final) {
    case 'A': out = modified(KeyKind::Up, m); return true;
    case 'B': out = modified(KeyKind::Down, m); return true;
    case 'C': out = modified(KeyKind::Right, m); return true;
    case 'D': out = modified(KeyKind::Left, m); return true;
    case 'H': out = modified(KeyKind::Home, m); return true;
    case 'F': out = modified(KeyKind::End, m); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': out = function_key(final - 'P' + 1, m); return true;
    default: return false;
    }
}

// The keys of "CSI n ~": editing keys and F1-F12 (F13 and up are shifted keys on the Linux
// console).
Key tilde_key(int n, Modifiers m) {
    switch (n) {
    case 1:
    case 7: return modified(KeyKind::Home, m);
    case 4:
    case 8: return modified(KeyKind::End, m);
    case 2: return modified(KeyKind::Insert, m);
    case 3: return modified(KeyKind::Delete, m);
    case 5: return modified(KeyKind::PageUp, m);
    case 6: return modified(KeyKind::PageDown, m);
    default: break;
    }
    static constexpr std::array<int, 12> Numbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (std::size_t f = 0; f < Numbers.size(); ++f)
        if (Numbers[f] == n) return function_key(static_cast<int>(f) + 1, m);
    if (n == 25 || n == 26 || n == 28 || n == 29 || (n >= 31 && n <= 34))
        return key(KeyKind::ModifiedFunction, static_cast<std::uint8_t>(n));
    return key(KeyKind::Unknown);
}

// Splits "1;5" into numbers; false for anything but digits and semicolons, or too many.
bool split_params(const std::array<std::uint8_t, ParamMax>& text, std::size_t length,
                  std::array<int, 4>& params, std::size_t& count) {
    count = 1;
    params = {0, 0, 0, 0};
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = text[i];
        if (c == ';') {
            if (count == params.size()) return false;
            ++count;
        } else if (c >= '0' && c <= '9') {
            int& p = params[count - 1];
            p = p * 10 + (c - '0');
            if (p > NumberMax) p = NumberMax;
        } else {
            return false; // private markers (<=>?) and sub-parameters (:)
        }
    }
    return true;
}

Key csi_key(const std::array<std::uint8_t, ParamMax>& text, std::size_t length,
            std::uint8_t final) {
    std::array<int, 4> p{};
    std::size_t count = 0;
    if (!split_params(text, length, p, count)) return key(KeyKind::Unknown);
    Key out;
    if (letter_key(final, {}, out)) {
        // "CSI 1;5D"; older terminals send "CSI 5D".
        int mod = count >= 2 ? p[1] : p[0];
        letter_key(final, modifiers_of(mod), out);
        return out;
    }
    switch (final) {
    case 'Z': return key(KeyKind::ShiftTab);
    case '~': return tilde_key(p[0], modifiers_of(count >= 2 ? p[1] : 1));
    // rxvt: '^' Ctrl, '$' Shift, '@' Ctrl-Shift.
    case '^': return tilde_key(p[0], modifiers_of(5));
    case '$': return tilde_key(p[0], modifiers_of(2));
    case '@': return tilde_key(p[0], modifiers_of(6));
    default: return key(KeyKind::Unknown);
    }
}

Key decode_csi(Source& src) {
    std::uint8_t b = 0;
    // ESC [ and nothing more: Alt-[ typed.
    if (!src.next_byte(b)) return key(KeyKind::Alt, '[');
    if (b == '[') {
        // The Linux console's F1-F5: CSI [ A to CSI [ E.
        if (!src.next_byte(b)) return key(KeyKind::Unknown);
        if (b >= 'A' && b <= 'E')
            return key(KeyKind::Function, static_cast<std::uint8_t>(b - 'A' + 1));
        if (b < 0x20 || b > 0x7E) src.hold({ReadStatus::Byte, b});
        return key(KeyKind::Unknown);
    }
    std::array<std::uint8_t, ParamMax> text{};
    std::size_t length = 0;
    bool too_long = false;
    bool intermediate = false;
    for (;;) {
        if (b >= 0x30 && b <= 0x3F) {
            if (length < text.size())
                text[length++] = b;
            else
                too_long = true;
        } else if (b >= 0x20 && b <= 0x2F) {
            intermediate = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            break;
        } else {
            // A control byte or a UTF-8 byte cannot be part of the sequence: it is a key of its
            // own.
            src.hold({ReadStatus::Byte, b});
            return key(KeyKind::Unknown);
        }
        if (!src.next_byte(b)) return key(KeyKind::Unknown);
    }
    if (too_long || intermediate) return key(KeyKind::Unknown);
    return csi_key(text, length, b);
}

Key decode_ss3(Source& src) {
    std::uint8_t b = 0;
    // ESC O and nothing more: Alt-O typed.
    if (!src.next_byte(b)) return key(KeyKind::Alt, 'O');
    int mod = 0;
    while (b >= '0' && b <= '9') { // "ESC O 5 D", "ESC O 2 P" of older terminals
        mod = mod * 10 + (b - '0');
        if (mod > NumberMax) mod = NumberMax;
        if (!src.next_byte(b)) return key(KeyKind::Unknown);
    }
    Key out;
    if (letter_key(b, modifiers_of(mod), out)) return out;
    switch (b) {
    case 'M': return key(KeyKind::Enter);     // keypad Enter
    case 'c': return key(KeyKind::CtrlRight); // rxvt
    case 'd': return key(KeyKind::CtrlLeft);
    case 'j': return key(KeyKind::Char, '*'); // the keypad in application mode
    case 'k': return key(KeyKind::Char, '+');
    case 'l': return key(KeyKind::Char, ',');
    case 'm': return key(KeyKind::Char, '-');
    case 'n': return key(KeyKind::Char, '.');
    case 'o': return key(KeyKind::Char, '/');
    case 'X': return key(KeyKind::Char, '=');
    default: break;
    }
    if (b >= 'p' && b <= 'y') return key(KeyKind::Char, static_cast<std::uint8_t>('0' + (b - 'p')));
    if (b < 0x20 || b > 0x7E) src.hold({ReadStatus::Byte, b});
    return key(KeyKind::Unknown);
}

// A UTF-8 character from its first byte on: its code page 437 code, Unmappable, or Unknown
// for bytes that form no character.
Key decode_utf8(Source& src, std::uint8_t first, bool alt) {
    CharOfBytes c = char_of_bytes(first, [&src](std::uint8_t& b) {
        if (!src.next_byte(b)) return false;
        if ((b & 0xC0) == 0x80) return true;
        src.hold({ReadStatus::Byte, b}); // the start of the next key
        return false;
    });
    switch (c.kind) {
    case CharOfBytes::Kind::Broken: return key(KeyKind::Unknown);
    case CharOfBytes::Kind::Unmappable: return key(alt ? KeyKind::Unknown : KeyKind::Unmappable);
    case CharOfBytes::Kind::Char: break;
    }
    if (alt) return key(KeyKind::Alt, c.code);
    return {KeyKind::Char, c.code, true};
}

Key decode_escape(Source& src) {
    ReadResult r = src.take(EscTimeoutMs);
    if (r.status != ReadStatus::Byte) {
        src.hold(r);
        return key(KeyKind::Esc);
    }
    std::uint8_t b = r.byte;
    if (b == '[') return decode_csi(src);
    if (b == 'O') return decode_ss3(src);
    if (b == EscByte) {
        // rxvt's Alt with an editing key (ESC ESC [ A): one key, with no meaning here.
        ReadResult after = src.take(EscTimeoutMs);
        if (after.status == ReadStatus::Byte && (after.byte == '[' || after.byte == 'O')) {
            if (after.byte == '[')
                decode_csi(src);
            else
                decode_ss3(src);
            return key(KeyKind::Unknown);
        }
        src.hold(r); // Esc pressed twice
        src.hold(after);
        return key(KeyKind::Esc);
    }
    if (b >= 0x20 && b < 0x7F) return key(KeyKind::Alt, b);
    if (b >= 0x80) return decode_utf8(src, b, true);
    // Esc typed ahead of a control key (Enter, Ctrl-C): both keys count.
    src.hold(r);
    return key(KeyKind::Esc);
}

} // namespace

Key VtKeyDecoder::next_key(Input& in) {
    Source src{in, held_, holding_};
    for (;;) {
        ReadResult r = src.take(-1);
        switch (r.status) {
        case ReadStatus::Timeout: continue;
        case ReadStatus::End:
        case ReadStatus::Error: return key(KeyKind::EndOfInput);
        case ReadStatus::Resized: return key(KeyKind::Resized);
        case ReadStatus::Byte: break;
        }
        std::uint8_t b = r.byte;
        if (b == EscByte) return decode_escape(src);
        if (b == 13) return key(KeyKind::Enter);
        if (b == 127 || b == 8) return key(KeyKind::Backspace);
        if (b < 0x80) return key(KeyKind::Char, b);
        return decode_utf8(src, b, false);
    }
}

} // namespace plat
