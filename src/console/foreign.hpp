// Output of another program (the command interpreter) drawn into the Console by the rules
// a terminal applies: printable characters with wrap at the row's end, CR, LF, BS, TAB and
// BEL; escape sequences and other control characters are dropped. UTF-8 characters become
// their code page 437 codes ('?' where there is none).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.hpp"
#include "platform/cp437.hpp"

namespace con {

class ForeignText {
  public:
    void feed(Console& screen, std::string_view bytes);

  private:
    enum class State { Text, Esc, Csi, Osc, OscEsc };
    State state_ = State::Text;
    plat::Utf8Decoder utf8_;
};

} // namespace con
