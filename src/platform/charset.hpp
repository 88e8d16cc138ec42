// The character set of the user's locale (LC_CTYPE), for everything the program exchanges
// with the user as text.
#pragma once

namespace plat {

// Takes the locale's character set: a set other than UTF-8 (ISO-8859-1, KOI8-R, ...) gets
// its glyph forms from iconv and is used from then on. UTF-8 locales, and the C and POSIX
// locales (which minimal systems run in front of UTF-8 terminals), keep UTF-8, with no iconv.
void use_locale_charset();

} // namespace plat
