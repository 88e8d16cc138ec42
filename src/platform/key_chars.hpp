// The step that every keyboard reading bytes shares: one character of the text, assembled from
// its bytes (UTF-8, or the locale's set) and looked up in code page 437.
#pragma once

#include <cstdint>

#include "platform/cp437.hpp"

namespace plat {

struct CharOfBytes {
    enum class Kind {
        Char,       // code page 437 code in code
        Unmappable, // a whole character that code page 437 has no form for
        Broken,     // the bytes form no character
    };
    Kind kind = Kind::Broken;
    std::uint8_t code = 0;
};

// The character that begins with `first`. next(b) gives its following bytes: false when none
// came or the byte is no continuation byte, which the caller keeps for what comes next.
template <typename Next> CharOfBytes char_of_bytes(std::uint8_t first, Next next) {
    CharDecoder d;
    CharDecoder::Step step = d.feed(first);
    while (step == CharDecoder::Step::Need) {
        std::uint8_t b = 0;
        if (!next(b)) return {};
        step = d.feed(b);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF end here, after their last byte.
    if (step != CharDecoder::Step::Done) return {};
    int code = cp437_from_unicode(d.value());
    if (code < 0) return {CharOfBytes::Kind::Unmappable};
    return {CharOfBytes::Kind::Char, static_cast<std::uint8_t>(code)};
}

} // namespace plat
