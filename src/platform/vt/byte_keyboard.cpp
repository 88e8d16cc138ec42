/*
 * Sends each key request to the decoder of the current mode; both decoders read the same input.
 */
#include "platform/vt/byte_keyboard.hpp"

namespace plat {

Key ByteKeyboard::next_key() {
    return mode_ == KeyboardMode::Console ? vt_.next_key(bytes_) : stream_.next_key(bytes_);
}

// Bytes the stream decoder already took no longer show in bytes_, so it is asked first.
bool ByteKeyboard::key_waiting() {
    return (mode_ == KeyboardMode::Stream && stream_.key_ready()) || bytes_.byte_waiting();
}

void ByteKeyboard::discard_typeahead() {
    vt_ = VtKeyDecoder{};
    bytes_.discard_typeahead();
}

} // namespace plat
