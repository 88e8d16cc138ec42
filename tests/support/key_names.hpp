// Keys in a test's output by their kind's name.
#pragma once

#include <ostream>

#include "platform/keyboard.hpp"

namespace plat {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Key.
// The kind's numeric value indexes the table: the names must follow the order of the enumerators,
// and a new kind needs its name at the same position. The character is printed as a number, so a
// Char key holding 'A' reads "Char(65)", or "Char(65, glyph)" with its glyph flag set.
inline void PrintTo(const Key& k, std::ostream* os) {
    static const char* const Names[] = {"Char",       "Backspace",
                                        "Enter",      "Esc",
                                        "Up",         "Down",
                                        "Left",       "Right",
                                        "Home",       "End",
                                        "Insert",     "Delete",
                                        "PageUp",     "PageDown",
                                        "CtrlLeft",   "CtrlRight",
                                        "CtrlHome",   "CtrlEnd",
                                        "CtrlPageUp", "CtrlPageDown",
                                        "Function",   "ModifiedFunction",
                                        "ShiftTab",   "Alt",
                                        "Unknown",    "Unmappable",
                                        "EndOfInput", "Resized"};
    *os << Names[static_cast<int>(k.kind)] << "(" << int(k.ch) << (k.glyph ? ", glyph" : "") << ")";
}

} // namespace plat
