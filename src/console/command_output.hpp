// Output of another program (the command interpreter) drawn into the Console by the rules
// a terminal applies: printable characters with wrap at the row's end, CR, LF, BS, TAB and
// BEL; escape sequences and other control characters are dropped. UTF-8 characters become
// their code page 437 codes ('?' where there is none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_model.hpp"
#include "platform/cp437.hpp"

namespace con {

class CommandOutputInterpreter {
  public:
    void feed(Console& screen, std::string_view bytes);

  private:
    enum class State { Text, Esc, Csi, Osc, OscEsc };
    State state_ = State::Text;
    plat::CharDecoder utf8_;
};

// The same output on its way into a redirected stream: characters of the character set in
// use pass unchanged, line ends too, and a tab becomes the blanks to the next tab stop as on
// the screen; every other control (C0, DEL, the C1 range) is dropped,
// so that no sequence reaches whatever terminal shows the stream later, and a byte that is no
// character becomes '?'.
class CommandOutputFilter {
  public:
    // Appends what passes to out; returns the stream's column after it.
    int feed(std::string_view bytes, std::string& out, int column);

  private:
    plat::CharDecoder decoder_;
    std::string held_; // the bytes of a character not yet complete
};

} // namespace con
