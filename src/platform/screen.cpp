#include "platform/screen.hpp"

namespace plat {

std::string small_window_notice(int rows, int cols) {
    const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    // The longest form that fits, so that what is cut is never the window's size.
    for (std::string text :
         {"veroedit needs a window of 80x24; this one is " + size, "80x24 needed, " + size, size})
        if (static_cast<int>(text.size()) <= cols) return text;
    return size.substr(0, cols > 0 ? static_cast<std::size_t>(cols) : 0);
}

} // namespace plat
