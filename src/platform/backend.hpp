// What every backend (posix/, windows/) provides beside the interfaces of platform.hpp: the
// real platform, and the few things the entry does once at start, before the dialogue. A new
// platform starts from this list and from those interfaces.
#pragma once

#include "platform/platform.hpp"

namespace plat {

// The real implementations, for main() (and the tests that wrap the real file system).
Platform real_platform();

// Opens the null device in place of a standard stream that is closed, so that no file opened
// later can become one of them. Called first thing at start.
void claim_standard_streams();

// What the system may do to the program from outside, taken in hand once at start: on POSIX
// the signals (posix/signals.hpp), on Windows the console control handler
// (windows/control.hpp). Installed before the dialogue.
void install_signal_handlers();

// Takes the character set of the user's locale (LC_CTYPE), for everything the program
// exchanges with the user as text: a set other than UTF-8 (ISO-8859-1, KOI8-R, ...) gets its
// glyph forms from iconv and is used from then on. UTF-8 locales, and the C and POSIX locales
// (which minimal systems run in front of UTF-8 terminals), keep UTF-8, with no iconv. On
// Windows, the console's own code page 437.
void use_locale_charset();

} // namespace plat
