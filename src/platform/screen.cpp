/*
 * Builds the notice for a window that is too small, naming columns before rows; a zero or negative
 * width gives an empty string.
 */
#include "platform/screen.hpp"

namespace plat {

std::string small_window_notice(int rows, int cols) {
    std::string text = "veroedit needs a window of 80x24; this one is " + std::to_string(cols) +
                       "x" + std::to_string(rows);
    if (static_cast<int>(text.size()) > cols)
        text.resize(cols > 0 ? static_cast<std::size_t>(cols) : 0);
    return text;
}

} // namespace plat
