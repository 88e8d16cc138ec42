// The terminal's keys on any bytes: every key ends, takes at least one input event, and the
// input's end is reached. 0xFE stands for a pause, 0xFD for a window resize (neither byte
// occurs in UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vt/byte_keyboard.hpp"
#include "support/fakes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::fake::FakeInput in;
    in.push_script(std::string(reinterpret_cast<const char*>(data), size));
    plat::ByteKeyboard keyboard(in);
    keyboard.set_mode(plat::KeyboardMode::Console);
    for (std::size_t keys = 0;; ++keys) {
        if (keys > size) __builtin_trap(); // a key that took nothing from the input
        plat::Key k = keyboard.next_key();
        using K = plat::KeyKind;
        if (k.kind == K::EndOfInput) break;
        if (k.kind == K::Function && (k.ch < 1 || k.ch > 12)) __builtin_trap();
        if (k.glyph && k.kind != K::Char) __builtin_trap();
        if (k.kind > K::Resized) __builtin_trap();
    }
    return 0;
}
