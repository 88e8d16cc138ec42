#include "platform/backend.hpp"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>

#include "platform/cp437.hpp"

namespace plat {

namespace {

// The names glibc gives the set of the C and POSIX locales.
bool is_plain_ascii(const char* name) {
    return std::strcmp(name, "ANSI_X3.4-1968") == 0 || std::strcmp(name, "ASCII") == 0 ||
           std::strcmp(name, "US-ASCII") == 0;
}

bool is_utf8(const char* name) {
    return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf8") == 0 ||
           std::strcmp(name, "UTF8") == 0;
}

// One conversion through cd; false when the set has no form for the whole input.
bool convert(iconv_t cd, const std::string& in, std::string& out) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* from = const_cast<char*>(in.data());
    std::size_t from_left = in.size();
    char* to = buf;
    std::size_t to_left = sizeof buf;
    if (::iconv(cd, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1)) return false;
    // A stateful set may need a closing shift sequence.
    if (::iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<std::size_t>(-1)) return false;
    out.assign(buf, sizeof buf - to_left);
    return from_left == 0 && !out.empty();
}

// The locale's name as the environment gives it for LC_CTYPE (LC_ALL first, then LC_CTYPE,
// then LANG).
const char* locale_name() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "";
}

// A name that says UTF-8 or the C locale needs no loading of the locale to know its set:
// loading one costs every start a few hundred KiB of memory and its time.
bool plainly_utf8(const char* name) {
    if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return true;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    // The set runs to the modifier (`@euro`). No locale is loaded yet, so tolower is the C
    // locale's: A to Z and nothing else.
    std::string set(dot + 1, std::strcspn(dot + 1, "@"));
    for (char& c : set) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return set == "utf-8" || set == "utf8";
}

} // namespace

void use_locale_charset() {
    if (plainly_utf8(locale_name())) {
        use_charset(nullptr);
        return;
    }
    std::setlocale(LC_CTYPE, "");
    const char* name = ::nl_langinfo(CODESET);
    if (name == nullptr || *name == '\0' || is_plain_ascii(name) || is_utf8(name)) {
        use_charset(nullptr);
        return;
    }
    iconv_t to_set = ::iconv_open(name, "UTF-8");
    iconv_t from_set = ::iconv_open("UTF-8", name);
    if (to_set == reinterpret_cast<iconv_t>(-1) || from_set == reinterpret_cast<iconv_t>(-1)) {
        // A set that iconv does not know: UTF-8 is the best guess left.
        if (to_set != reinterpret_cast<iconv_t>(-1)) ::iconv_close(to_set);
        if (from_set != reinterpret_cast<iconv_t>(-1)) ::iconv_close(from_set);
        use_charset(nullptr);
        return;
    }
    static Charset set;
    for (int c = 0; c < 256; ++c) {
        std::string utf8(cp437_glyph(static_cast<std::uint8_t>(c)));
        std::string& out = set.glyphs[static_cast<std::size_t>(c)];
        if (c < 128 && c >= 32 && c != 127)
            out.assign(1, static_cast<char>(c));
        else if (!convert(to_set, utf8, out))
            out.assign(1, '?');
    }
    for (int b = 0x80; b < 0x100; ++b) {
        std::string out;
        set.high[b - 0x80] = 0;
        if (!convert(from_set, std::string(1, static_cast<char>(b)), out)) continue;
        Utf8Decoder d;
        for (std::size_t i = 0; i < out.size(); ++i) {
            Utf8Decoder::Step s = d.feed(static_cast<std::uint8_t>(out[i]));
            if (s == Utf8Decoder::Step::Done && i + 1 == out.size()) set.high[b - 0x80] = d.value();
            if (s == Utf8Decoder::Step::Invalid) break;
        }
    }
    ::iconv_close(to_set);
    ::iconv_close(from_set);
    use_charset(&set);
}

} // namespace plat
