// The answer line editor: one line typed and edited with the PC editing keys behind a
// question, at the Console's cursor.
#pragma once

#include <string>

namespace con {

// Maximum length of an answer.
constexpr std::size_t AnswerMax = 255;
// Characters typed ahead are put into the text in batches of up to this many.
constexpr std::size_t BatchMax = 16;

// Reads one answer. Ends the program through break_stop on Ctrl-C, and through
// failure_stop(62) when redirected input ends before a line end.
std::string read_answer_line();

} // namespace con
