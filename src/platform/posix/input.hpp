// The bytes of standard input on a POSIX system, for the keyboard (ByteKeyboard decodes them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "platform/keyboard.hpp"

namespace plat {

class PosixInput : public Input {
  public:
    PosixInput();
    ReadResult read_byte(int timeout_ms) override;
    bool byte_waiting() override;
    void discard_typeahead() override;

  private:
    // Input is read in blocks: a script's answers cost no system call per byte, and a key
    // (or a pasted text) on a terminal one read. discard_typeahead drops the block's rest
    // with the terminal's queue.
    bool from_terminal_;
    std::array<std::uint8_t, 4096> block_{};
    std::size_t block_at_ = 0;
    std::size_t block_len_ = 0;
    bool drained_ = false; // the last read returned less than the block: nothing was left

    ReadResult read_block();
    // Takes a read of `length` bytes into the block and hands out its first.
    ReadResult first_of_block(ssize_t length);
};

} // namespace plat
