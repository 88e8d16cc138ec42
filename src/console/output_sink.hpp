// Where the dialogue's output goes, chosen once at start: the screen (the console model, which
// the platform's screen presents) or a redirected stream (plain lines, each answer behind
// its question). The operations of output.hpp hand their work to the one in use.
#pragma once

#include <memory>
#include <string_view>

namespace con {

class OutputSink {
  public:
    virtual ~OutputSink() = default;
    // One printed item by the placement rule: a line end first when it does not fit in the
    // rest of the row and the row has begun.
    virtual void place_item(std::string_view item) = 0;
    virtual void line_end() = 0;
    // A chunk of the listing command's output, and the end of the command.
    virtual void command_output(std::string_view bytes) = 0;
    virtual void command_done() = 0;
    // Makes what the user sees equal to what was printed.
    virtual void present() = 0;
    // Bytes outside the dialogue's printing (the failure report), "\n" for line ends.
    virtual void write_report(std::string_view bytes) = 0;
    // An answer just read, for a log that shows it behind its question.
    virtual void echo_answer(std::string_view text) = 0;
    virtual void bell() = 0;
    virtual void redraw_all() = 0;
    // The last of the output, leaving the terminal as the program found it. Once.
    virtual void finish() = 0;
};

// Sends bytes to standard output (no write when there are none).
void send(std::string_view bytes);

std::unique_ptr<OutputSink> make_screen_sink();
// line_mode: the stream is the dialogue on a terminal that takes no control sequences.
// answers_shown: the answers are typed on that same terminal, which (or the editor around
// it) shows them with their Enter, so the stream gets no copy.
std::unique_ptr<OutputSink> make_stream_sink(bool line_mode, bool answers_shown);

} // namespace con
