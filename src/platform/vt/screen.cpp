#include "platform/vt/screen.hpp"

#include "platform/cp437.hpp"

namespace plat {

void VtScreen::send(std::string_view bytes) {
    if (!bytes.empty()) terminal_.write_out(bytes);
}

void VtScreen::start() {
    terminal_.set_reset_sequence(VtRenderer::reset_sequence());
}

void VtScreen::present(Frame& frame) {
    send(renderer_.update(frame, terminal_.size()));
}

void VtScreen::write_through(const Frame& frame, std::string_view text) {
    // The hidden cursor may stand anywhere after an update; the text belongs where the frame's
    // cursor stands.
    send(renderer_.place_cursor(frame, terminal_.size()));
    send(cp437_to_text(text));
}

void VtScreen::finish(Frame& frame) {
    present(frame);
    send(renderer_.final_sequence(frame, terminal_.size()));
}

} // namespace plat
