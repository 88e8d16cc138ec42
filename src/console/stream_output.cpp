// The dialogue's output on a redirected standard output, or on a terminal in plain line mode.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "console/command_output.hpp"
#include "console/console_model.hpp"
#include "console/output_sink.hpp"
#include "platform/cp437.hpp"

namespace con {

namespace {

// The line editor presents before it waits for input that has not come yet, so a log is
// current whenever the program waits; a script's answers all waiting at once go through
// without a wait, and whole lines go out once this much is held. Each write wakes the
// reader of a pipe, so fewer of them are worth holding more; but one as large as the pipe
// (64 KiB by default) always waits for the reader, where one of half that size goes in while
// the reader takes the one before.
constexpr std::size_t StreamFlushAt = 32 * 1024;

// The codes a stream takes as they are: all but line ends, code 0 and the codes that need
// their form in the character set. A table, as every byte of the output is looked up here.
constexpr auto StreamPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 1; c < 128; ++c) plain[static_cast<std::size_t>(c)] = c != 10 && c != 13;
    return plain;
}();

// Whether the codes of a word read from a text are all codes from 16 to 127, which are all
// plain: taking 16 from each byte sets the top bit of the lowest one below 16, and a code
// above 127 has it set already.
template <typename Word> bool word_plain(Word word) {
    constexpr auto Sixteens = static_cast<Word>(0x1010101010101010);
    constexpr auto TopBits = static_cast<Word>(0x8080808080808080);
    return (((word - Sixteens) | word) & TopBits) == 0;
}

template <typename Word> Word word_at(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Where the run of plain codes from `i` on ends. Eight bytes at a time while all of them are
// codes from 16 to 127, then byte by byte.
std::size_t plain_run_end(std::string_view text, std::size_t i) {
    for (; text.size() - i >= 8; i += 8)
        if (!word_plain(word_at<std::uint64_t>(text.data() + i))) break;
    while (i < text.size() && StreamPlain[static_cast<std::uint8_t>(text[i])]) ++i;
    return i;
}

// Copies a word of a text if its codes are all codes from 16 to 127.
template <typename Word> bool copy_word_if_plain(const char* in, char* out) {
    Word word = word_at<Word>(in);
    if (!word_plain(word)) return false;
    std::memcpy(out, &word, sizeof word);
    return true;
}

// Copies a text that is plain throughout to `out` (room for all of it) and says so: eight
// codes at a time, the last eight overlapping the ones before; four and four overlapping
// under eight; one at a time under four. A text that is not, or one with codes 1 to 15 other
// than the line ends (plain, but not told apart by the look at a word), is left to the
// run-by-run way, whatever was written to `out` meanwhile.
bool copy_if_plain(std::string_view text, char* out) {
    const char* in = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        for (std::size_t i = 0; n - i > 8; i += 8)
            if (!copy_word_if_plain<std::uint64_t>(in + i, out + i)) return false;
        return copy_word_if_plain<std::uint64_t>(in + n - 8, out + n - 8);
    }
    if (n >= 4)
        return copy_word_if_plain<std::uint32_t>(in, out) &&
               copy_word_if_plain<std::uint32_t>(in + n - 4, out + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (!StreamPlain[static_cast<std::uint8_t>(in[i])]) return false;
        out[i] = in[i];
    }
    return true;
}

// The bytes not yet sent. A text is copied straight behind them while it fits in the room
// kept there; whole lines go out at StreamFlushAt, so the room, twice that from the first
// text on, grows only for a text longer than what is left of it.
class PendingBytes {
  public:
    // The room behind the bytes held: up to room() bytes written at end(), added(n) takes
    // n of them in.
    std::size_t room() const { return capacity_ - size_; }
    char* end() { return data_.get() + size_; }
    void added(std::size_t n) { size_ += n; }

    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        if (room() < bytes.size()) grow(bytes.size());
        std::memcpy(end(), bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void push_back(char c) {
        if (room() == 0) grow(1);
        data_[size_++] = c;
    }

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

  private:
    [[gnu::noinline]] void grow(std::size_t n) {
        std::size_t capacity = std::max({2 * StreamFlushAt, 2 * capacity_, size_ + n});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class StreamSink final : public OutputSink {
  public:
    explicit StreamSink(bool line_mode) : line_mode_(line_mode) {}

    // Every printed item comes through here. Nearly every one fits in the row, is plain
    // throughout and fits in the room kept: looked at and copied in one pass, with no call
    // and no register saved. Anything else goes the whole way; place_by_rule, line_end and
    // the buffer's growth stay calls of their own, as inlined here they would make every
    // item save registers for them.
    void place_item(std::string_view item) override {
        const std::size_t n = item.size();
        if ((fits_in_row(n) || column_ == 1) && pending_.room() >= n &&
            copy_if_plain(item, pending_.end())) {
            pending_.added(n);
            column_ += static_cast<int>(n);
            if (n > 0) line_echoed_ = false;
            return;
        }
        place_by_rule(item);
    }

    [[gnu::noinline]] void line_end() override {
        if (line_echoed_) {
            line_echoed_ = false;
            return;
        }
        pending_.push_back('\n');
        column_ = 1;
        if (pending_.size() >= StreamFlushAt) {
            send(pending_.view());
            pending_.clear();
        }
    }

    void command_output(std::string_view bytes) override {
        line_echoed_ = false;
        // The command's characters count for the stream's column like printed ones.
        std::string passed;
        column_ = filter_.feed(bytes, passed, column_);
        pending_.append(passed);
        present();
    }

    // Each command's output is filtered from a fresh start.
    void command_done() override { filter_ = CommandOutputFilter{}; }

    void present() override {
        if (pending_.empty()) return;
        send(pending_.view());
        pending_.clear();
    }

    void write_report(std::string_view bytes) override {
        present();
        line_echoed_ = false;
        send(plat::cp437_to_text(bytes));
    }

    void echo_answer(std::string_view text) override {
        if (line_mode_) {
            // The terminal showed the answer as it was typed, and the Enter that ended it.
            line_echoed_ = true;
            column_ = 1;
            return;
        }
        append(text);
    }

    void bell() override {}
    void redraw_all() override {}

    void finish() override {
        present();
        // In line mode the shell's prompt starts on a line of its own.
        if (line_mode_ && !at_line_start_) send("\n");
    }

  private:
    // The rest of the row takes an item of n codes.
    bool fits_in_row(std::size_t n) const {
        int room = Cols + 1 - column_;
        if (room < 0) room = 0;
        return static_cast<int>(n) <= room;
    }

    // A line end first when the item does not fit in the rest of the row and the row has
    // begun.
    [[gnu::noinline]] void place_by_rule(std::string_view item) {
        if (!fits_in_row(item.size()) && column_ != 1) line_end();
        append(item);
    }

    // Appends a text to the stream: runs of plain characters go in whole; line ends, code 0
    // and the characters that need their form in the character set are taken one at a time.
    void append(std::string_view text) {
        if (text.empty()) return;
        line_echoed_ = false;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t run = plain_run_end(text, i);
            if (run > i) {
                pending_.append(text.substr(i, run - i));
                column_ += static_cast<int>(run - i);
                i = run;
                continue;
            }
            auto c = static_cast<std::uint8_t>(text[i++]);
            if (c == 10 || c == 13) {
                line_end();
            } else if (c >= 128) {
                pending_.append(plat::glyph(c));
                ++column_;
            }
            // code 0 shows as an empty cell on the screen; a stream gets nothing
        }
    }

    void send(std::string_view bytes) {
        if (bytes.empty()) return;
        con::send(bytes);
        at_line_start_ = bytes.back() == '\n';
    }

    const bool line_mode_;
    PendingBytes pending_; // sent by present()
    int column_ = 1;
    // Plain line mode: the terminal itself echoed the answer and its line end.
    bool line_echoed_ = false;
    // The last byte sent was a line end (or nothing was sent).
    bool at_line_start_ = true;
    CommandOutputFilter filter_;
};

} // namespace

std::unique_ptr<OutputSink> make_stream_sink(bool line_mode) {
    return std::make_unique<StreamSink>(line_mode);
}

} // namespace con
