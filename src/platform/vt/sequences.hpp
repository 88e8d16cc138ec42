// The escape sequences the VT renderer sends to a terminal, named in one place.
#pragma once

#include <string_view>

namespace plat::vt {

// The start of every control sequence; a cursor position and a count are built on it.
inline constexpr std::string_view Csi = "\x1b[";

inline constexpr std::string_view ResetAttributes = "\x1b[0m";
inline constexpr std::string_view ReverseVideo = "\x1b[7m";

// Rows 1-24 scroll, row 25 stays; and back to the whole screen (which homes the cursor).
inline constexpr std::string_view TextWindowRegion = "\x1b[1;24r";
inline constexpr std::string_view WholeScreenRegion = "\x1b[r";

inline constexpr std::string_view CursorHome = "\x1b[H";
inline constexpr std::string_view EraseScreen = "\x1b[2J";
inline constexpr std::string_view EraseToLineEnd = "\x1b[K";

inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
// Cursor shapes (DECSCUSR): blinking block, blinking underline, the terminal's own.
inline constexpr std::string_view BlockCursor = "\x1b[1 q";
inline constexpr std::string_view UnderlineCursor = "\x1b[3 q";
inline constexpr std::string_view DefaultCursor = "\x1b[0 q";

inline constexpr std::string_view SaveCursor = "\x1b"
                                               "7";
inline constexpr std::string_view RestoreCursor = "\x1b"
                                                  "8";

} // namespace plat::vt
