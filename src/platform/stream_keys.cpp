#include "platform/stream_keys.hpp"

#include "platform/cp437.hpp"

namespace plat {

namespace {

Key byte_char(std::uint8_t b) {
    return {KeyKind::Char, b, true};
}

} // namespace

Key StreamKeyDecoder::next_key(Input& in) {
    if (!pending_.empty()) {
        auto b = static_cast<std::uint8_t>(pending_.front());
        pending_.erase(0, 1);
        return byte_char(b);
    }
    for (;;) {
        ReadResult r = take(in);
        switch (r.status) {
        case ReadStatus::Timeout: continue;
        case ReadStatus::Resized: return {KeyKind::Resized};
        case ReadStatus::End:
        case ReadStatus::Error: line_ended_at_cr_ = false; return {KeyKind::EndOfInput};
        case ReadStatus::Byte: break;
        }
        std::uint8_t b = r.byte;
        bool after_cr = line_ended_at_cr_;
        line_ended_at_cr_ = false;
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
    pending_.append(bytes, 1);
    return byte_char(static_cast<std::uint8_t>(bytes[0]));
}

Key StreamKeyDecoder::utf8(Input& in, std::uint8_t first) {
    std::string bytes(1, static_cast<char>(first));
    CharDecoder d;
    CharDecoder::Step step = d.feed(first);
    while (step == CharDecoder::Step::Need) {
        ReadResult r = take(in);
        if (r.status == ReadStatus::Timeout) continue;
        if (r.status != ReadStatus::Byte || (r.byte & 0xC0) != 0x80) {
            held_ = r; // a line end or the input's end must still count
            return as_bytes(bytes);
        }
        bytes += static_cast<char>(r.byte);
        step = d.feed(r.byte);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF end here, after their last byte.
    if (step != CharDecoder::Step::Done) return as_bytes(bytes);
    int code = cp437_from_unicode(d.value());
    if (code < 0) return {KeyKind::Unmappable};
    return byte_char(static_cast<std::uint8_t>(code));
}

} // namespace plat
