// The screen of a VT/xterm terminal: the frame brought to it by the VT renderer, one write per
// update, through the terminal's standard output.
#pragma once

#include "platform/platform.hpp"
#include "platform/screen.hpp"
#include "platform/vt/renderer.hpp"

namespace plat {

class VtScreen : public Screen {
  public:
    explicit VtScreen(Terminal& terminal) : terminal_(terminal) {}
    void start() override;
    void present(Frame& frame) override;
    void invalidate() override { renderer_.invalidate(); }
    bool drawn() const override { return renderer_.drawn(); }
    void write_through(const Frame& frame, std::string_view text) override;
    void adopt(const Frame& frame) override { renderer_.adopt(frame); }
    // A terminal cannot be read back: the command's output is piped instead.
    bool read_back(Frame&) override { return false; }
    void finish(Frame& frame) override;

  private:
    void send(std::string_view bytes);

    Terminal& terminal_;
    VtRenderer renderer_;
};

} // namespace plat
