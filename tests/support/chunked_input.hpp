// Bytes of input in chunks that arrive one after another, gap_ms apart: a read that waits less
// than the gap for the next chunk times out, and until it has come nothing is waiting. The one
// chunked-input fake of the unit tests; on_wait lets a test look at the program each time it
// waits for the next chunk.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/keyboard.hpp"

namespace support {

class ChunkedInput : public plat::Input {
  public:
    explicit ChunkedInput(std::vector<std::string> chunks, int gap_ms = 0)
        : chunks_(chunks.begin(), chunks.end()), gap_ms_(gap_ms) {}

    plat::ReadResult read_byte(int timeout_ms) override {
        if (chunks_.empty()) return {plat::ReadStatus::End, 0};
        if (waiting_for_chunk_) {
            if (timeout_ms >= 0 && timeout_ms < gap_ms_) return {plat::ReadStatus::Timeout, 0};
            on_wait();
            waiting_for_chunk_ = false;
        }
        std::string& chunk = chunks_.front();
        auto b = static_cast<std::uint8_t>(chunk[0]);
        chunk.erase(0, 1);
        if (chunk.empty()) {
            chunks_.pop_front();
            waiting_for_chunk_ = true;
        }
        return {plat::ReadStatus::Byte, b};
    }
    bool byte_waiting() override { return !waiting_for_chunk_ && !chunks_.empty(); }
    void discard_typeahead() override {}

  protected:
    // The program waits for the next chunk, which comes now.
    virtual void on_wait() {}

  private:
    std::deque<std::string> chunks_;
    int gap_ms_;
    bool waiting_for_chunk_ = true;
};

} // namespace support
