/*
 * Turns a byte stream into keys. next_key empties pending_ first, then reads through take, which
 * replays a result kept in held_ before asking the input again. Bytes from 0x80 up go to utf8, and
 * a sequence that breaks there refills these two stores for the following calls.
 */
#include "platform/stream_keys.hpp"

#include "platform/key_chars.hpp"

namespace plat {

namespace {

Key byte_char(std::uint8_t b) {
    return {KeyKind::Char, b, true};
}

} // namespace

Key StreamKeyDecoder::next_key(Input& in) {
    // These bytes were read before whatever held_ keeps, so they must go out first to preserve
    // input order.
    if (!pending_.empty()) {
        auto b = static_cast<std::uint8_t>(pending_.front());
        pending_.erase(0, 1);
        return byte_char(b);
    }
    for (;;) {
        ReadResult r = take(in);
        switch (r.status) {
        case ReadStatus::Timeout: continue;
        // line_ended_at_cr_ stays set here, so CR, a resize and then LF still make one Enter.
        case ReadStatus::Resized: return {KeyKind::Resized};
        case ReadStatus::End:
        case ReadStatus::Error: line_ended_at_cr_ = false; return {KeyKind::EndOfInput};
        case ReadStatus::Byte: break;
        }
        std::uint8_t b = r.byte;
        bool after_cr = line_ended_at_cr_;
        line_ended_at_cr_ = false;
        // The flag was cleared just above, so CR LF LF gives two Enters, not one.
        if (b == '\n' && after_cr) continue;
        if (b == '\r') {
            line_ended_at_cr_ = true;
            return {KeyKind::Enter};
        }
        if (b == '\n') return {KeyKind::Enter};
        if (b == 27) return {KeyKind::Esc};
        if (b == 127 || b == 8) return {KeyKind::Backspace};
        if (b < 0x80) return {KeyKind::Char, b};
        return utf8(in, b);
    }
}

ReadResult StreamKeyDecoder::take(Input& in) {
    if (held_) {
        ReadResult r = *held_;
        held_.reset();
        return r;
    }
    return in.read_byte(-1);
}

Key StreamKeyDecoder::as_bytes(const std::string& bytes) {
    // For E2 82 41, E2 is returned now, 82 waits in pending_ and 41 in held_.
    pending_.append(bytes, 1);
    return byte_char(static_cast<std::uint8_t>(bytes[0]));
}

Key StreamKeyDecoder::utf8(Input& in, std::uint8_t first) {
    std::string bytes(1, static_cast<char>(first));
    CharOfBytes c = char_of_bytes(first, [&](std::uint8_t& b) {
        ReadResult r = take(in);
        while (r.status == ReadStatus::Timeout) r = take(in);
        if (r.status != ReadStatus::Byte || (r.byte & 0xC0) != 0x80) {
            held_ = r; // a line end or the input's end must still count
            return false;
        }
        b = r.byte;
        bytes += static_cast<char>(b);
        return true;
    });
    switch (c.kind) {
    case CharOfBytes::Kind::Broken: return as_bytes(bytes);
    case CharOfBytes::Kind::Unmappable: return {KeyKind::Unmappable};
    case CharOfBytes::Kind::Char: break;
    }
    return byte_char(c.code);
}

} // namespace plat
