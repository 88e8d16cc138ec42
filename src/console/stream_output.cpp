// The dialogue's output on a redirected standard output, or on a terminal in plain line mode.
#include <array>
#include <cstdint>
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

// Where the run of plain codes from `i` on ends.
std::size_t plain_run_end(std::string_view text, std::size_t i) {
    while (i < text.size() && StreamPlain[static_cast<std::uint8_t>(text[i])]) ++i;
    return i;
}

class StreamSink final : public OutputSink {
  public:
    StreamSink(bool line_mode, bool answers_shown)
        : line_mode_(line_mode), answers_shown_(answers_shown) {}

    void place_item(std::string_view item) override {
        if (!fits_in_row(item.size()) && column_ != 1) line_end();
        append(item);
    }

    void line_end() override {
        if (line_echoed_) {
            line_echoed_ = false;
            return;
        }
        held() += '\n';
        column_ = 1;
        if (pending_.size() >= StreamFlushAt) present();
    }

    void command_output(std::string_view bytes) override {
        line_echoed_ = false;
        // The command's characters count for the stream's column like printed ones.
        std::string passed;
        column_ = filter_.feed(bytes, passed, column_);
        held() += passed;
        present();
    }

    // Each command's output is filtered from a fresh start.
    void command_done() override { filter_ = CommandOutputFilter{}; }

    void present() override {
        if (pending_.empty()) return;
        send(pending_);
        pending_.clear();
    }

    void write_report(std::string_view bytes) override {
        present();
        line_echoed_ = false;
        send(plat::cp437_to_text(bytes));
    }

    void echo_answer(std::string_view text) override {
        if (answers_shown_) {
            // The terminal (or the editor around it) showed the answer as it was typed, and
            // the Enter that ended it.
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

    // Appends a text to the stream: runs of plain characters go in whole; line ends, code 0
    // and the characters that need their form in the character set are taken one at a time.
    void append(std::string_view text) {
        if (text.empty()) return;
        line_echoed_ = false;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t run = plain_run_end(text, i);
            if (run > i) {
                held().append(text, i, run - i);
                column_ += static_cast<int>(run - i);
                i = run;
                continue;
            }
            auto c = static_cast<std::uint8_t>(text[i++]);
            if (c == 10 || c == 13) {
                line_end();
            } else if (c >= 128) {
                held().append(plat::glyph(c));
                ++column_;
            }
            // code 0 shows as an empty cell on the screen; a stream gets nothing
        }
    }

    // The bytes not yet sent, with room for all that is held before it goes out taken with
    // the first of them: a long script's output never makes the buffer grow.
    std::string& held() {
        if (pending_.capacity() < 2 * StreamFlushAt) pending_.reserve(2 * StreamFlushAt);
        return pending_;
    }

    void send(std::string_view bytes) {
        if (bytes.empty()) return;
        con::send(bytes);
        at_line_start_ = bytes.back() == '\n';
    }

    const bool line_mode_;
    const bool answers_shown_;
    std::string pending_; // sent by present()
    int column_ = 1;
    // The terminal itself showed the answer and its line end.
    bool line_echoed_ = false;
    // The last byte sent was a line end (or nothing was sent).
    bool at_line_start_ = true;
    CommandOutputFilter filter_;
};

} // namespace

std::unique_ptr<OutputSink> make_stream_sink(bool line_mode, bool answers_shown) {
    return std::make_unique<StreamSink>(line_mode, answers_shown);
}

} // namespace con
