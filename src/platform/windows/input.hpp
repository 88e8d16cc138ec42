// The input on Windows when it is not the console (a file, a pipe), the output the terminal
// writes through when it is not the console either, and the character set of the streams.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.hpp"

namespace plat {

// Whether a standard stream is the console (GetConsoleMode answers for it).
bool stdin_is_console();
bool stdout_is_console();
bool stderr_is_console();

// A redirected standard output: CR LF line ends (a lone LF becomes CR LF), the bytes of the
// texts as they are, code page 437 being the console's OEM set. A write that fails (the reader
// has gone) marks the output gone.
class Win32StreamOut {
  public:
    void write(std::string_view bytes);

  private:
    bool gone_ = false;
    bool after_cr_ = false;
};

// A redirected standard input's bytes, read in blocks.
class Win32StreamIn : public Input {
  public:
    ReadResult read_byte(int timeout_ms) override;
    bool byte_waiting() override;
    void discard_typeahead() override {}

  private:
    std::array<std::uint8_t, 4096> block_{};
    std::size_t at_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;
};

// The streams' character set: code page 437 bytes as they are, both ways.
void use_cp437_streams();

} // namespace plat
