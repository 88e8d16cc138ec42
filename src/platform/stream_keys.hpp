// Keys from a redirected standard input: its bytes one by one, without escape sequences (27 is
// Esc), and a line end at CR, LF or CR LF. No byte is dropped, so that a scripted answer names
// what its bytes name: a valid UTF-8 character is its code page 437 code (or Unmappable), and
// every byte that is no part of valid UTF-8 stands for the code page 437 character of its own
// value. It reads only through the Input it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/keyboard.hpp"

namespace plat {

class StreamKeyDecoder {
  public:
    Key next_key(Input& in);
    // A key can be had without waiting for the input.
    bool key_ready() const { return !pending_.empty() || held_.has_value(); }

  private:
    ReadResult take(Input& in);
    // The bytes of a sequence that turned out to be no character: each is the character of
    // its value, the first now, the others next.
    Key as_bytes(const std::string& bytes);
    Key utf8(Input& in, std::uint8_t first);

    // The previous line ended at a CR: an LF right behind it belongs to that line end.
    bool line_ended_at_cr_ = false;
    // What ended a broken sequence without belonging to it; the next key starts with it.
    std::optional<ReadResult> held_;
    // Bytes of a broken sequence after the first.
    std::string pending_;
};

} // namespace plat
