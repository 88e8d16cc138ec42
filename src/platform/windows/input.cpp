/*
 * Carries bytes to and from standard streams redirected to a file or pipe, and tells which streams
 * are consoles. Output is expanded into a temporary string and written until none is left; input
 * is served from a block refilled once used up. Both remember their end, and then leave the handle
 * alone.
 */
#include "platform/windows/input.hpp"

#include <string>
#include <windows.h>

#include "platform/cp437.hpp"

namespace plat {

namespace {

bool is_console(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

} // namespace

bool stdin_is_console() {
    return is_console(STD_INPUT_HANDLE);
}
bool stdout_is_console() {
    return is_console(STD_OUTPUT_HANDLE);
}
bool stderr_is_console() {
    return is_console(STD_ERROR_HANDLE);
}

void Win32StreamOut::write(std::string_view bytes) {
    if (gone_ || bytes.empty()) return;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        // The flag outlives the call, so a CR LF split between two writes gains no second CR.
        if (c == '\n' && !after_cr_) out += '\r';
        out += c;
        after_cr_ = c == '\r';
    }
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        DWORD put = 0;
        // A success that stores nothing counts as failure too, or the loop could spin forever.
        if (!::WriteFile(h, p, static_cast<DWORD>(left), &put, nullptr) || put == 0) {
            gone_ = true;
            return;
        }
        p += put;
        left -= put;
    }
}

// The timeout is ignored: with the block used up, ReadFile may wait.
ReadResult Win32StreamIn::read_byte(int) {
    if (at_ == len_) {
        if (ended_) return {ReadStatus::End, 0};
        DWORD got = 0;
        // A pipe whose writer has gone, a file at its end: the input has ended.
        if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), block_.data(),
                        static_cast<DWORD>(block_.size()), &got, nullptr) ||
            got == 0) {
            ended_ = true;
            return {ReadStatus::End, 0};
        }
        at_ = 0;
        len_ = got;
    }
    return {ReadStatus::Byte, block_[at_++]};
}

// False means only that the block is used up; a pipe may still hold bytes.
bool Win32StreamIn::byte_waiting() {
    return at_ < len_;
}

void use_cp437_streams() {
    // Static, so the address given to use_charset stays valid after return.
    static const Charset set = [] {
        Charset s;
        for (int c = 0; c < 256; ++c)
            s.glyphs[static_cast<std::size_t>(c)] = std::string(1, static_cast<char>(c));
        // Each byte from 0x80 on is the code page 437 character of its value.
        for (int b = 0; b < 128; ++b) {
            // For 0x80 (Ç) the second UTF-8 byte completes U+00C7, stored in high[0].
            Utf8Decoder d;
            for (char x : cp437_glyph(static_cast<std::uint8_t>(0x80 + b)))
                if (d.feed(static_cast<std::uint8_t>(x)) == Utf8Decoder::Step::Done)
                    s.high[static_cast<std::size_t>(b)] = d.value();
        }
        return s;
    }();
    use_charset(&set);
}

} // namespace plat
