// A keyboard that reads the bytes of standard input: a terminal's keys by their escape
// sequences (VtKeyDecoder) in Console mode, a redirected stream's bytes (StreamKeyDecoder) in
// Stream mode. The POSIX keyboard over its standard input; the fakes' over a byte script.
#pragma once

#include "platform/keyboard.hpp"
#include "platform/stream_keys.hpp"
#include "platform/vt/keys.hpp"

namespace plat {

class ByteKeyboard : public Keyboard {
  public:
    explicit ByteKeyboard(Input& bytes) : bytes_(bytes) {}
    void set_mode(KeyboardMode mode) override { mode_ = mode; }
    Key next_key() override;
    bool key_waiting() override;
    // Also forgets what the terminal's decoder held back of a sequence: the next key starts
    // afresh.
    void discard_typeahead() override;

  private:
    Input& bytes_;
    KeyboardMode mode_ = KeyboardMode::Stream;
    VtKeyDecoder vt_;
    // Lives as long as the keyboard: a CR LF may be split between two answers.
    StreamKeyDecoder stream_;
};

} // namespace plat
