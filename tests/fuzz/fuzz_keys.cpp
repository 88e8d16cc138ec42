// The key decoder on any bytes: every key ends, takes at least one input event, and the
// input's end is reached. 0xFE stands for a pause, 0xFD for a window resize (neither byte
// occurs in UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fakes.hpp"
#include "platform/keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::fake::FakeInput in;
    std::string run;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE || data[i] == 0xFD) {
            in.push(run);
            run.clear();
            if (data[i] == 0xFE)
                in.push_timeout();
            else
                in.push_resize();
        } else {
            run += static_cast<char>(data[i]);
        }
    }
    in.push(run);

    plat::KeyDecoder decoder;
    for (std::size_t keys = 0;; ++keys) {
        if (keys > size) __builtin_trap(); // a key that took nothing from the input
        plat::Key k = decoder.next_key(in);
        using K = plat::KeyKind;
        if (k.kind == K::EndOfInput) break;
        if (k.kind == K::Function && (k.ch < 1 || k.ch > 12)) __builtin_trap();
        if (k.glyph && k.kind != K::Char) __builtin_trap();
        if (k.kind > K::Resized) __builtin_trap();
    }
    return 0;
}
