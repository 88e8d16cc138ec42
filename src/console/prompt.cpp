#include "console/prompt.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "console/failure.hpp"
#include "console/line_editor.hpp"
#include "console/output.hpp"

namespace con {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_spaces(std::string_view line, std::size_t i) {
    while (i < line.size() && is_space(line[i])) ++i;
    return i;
}

After after_at(std::string_view line, std::size_t i) {
    if (i >= line.size()) return After::EndOfLine;
    return line[i] == ',' ? After::Comma : After::Other;
}

bool is_type_letter(char c) {
    return c == '%' || c == '&' || c == '!' || c == '#';
}

// A scanned number before it becomes the 16-bit value.
struct Scanned {
    std::int16_t value = 0;
    std::optional<RunError> refusal;
    std::size_t end = 0; // behind the number and its type letter
};

Scanned refused(RunError reason, std::size_t end) {
    return {0, reason, end};
}

int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    return d >= 0 && d < base ? d : -1;
}

// "&H", "&O" or "&" numbers, from the "&" on.
Scanned scan_based(std::string_view line, std::size_t i) {
    ++i;
    int base = 8;
    if (i < line.size() && (line[i] == 'H' || line[i] == 'h')) {
        base = 16;
        ++i;
    } else if (i < line.size() && (line[i] == 'O' || line[i] == 'o')) {
        ++i;
    }
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    bool too_long = false; // more than 32 bits
    for (int d; i < line.size() && (d = digit_value(line[i], base)) >= 0; ++i) {
        any_digit = true;
        if (too_long) continue;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (magnitude > 0xFFFFFFFFu) too_long = true;
    }
    char letter = 0;
    if (i < line.size() && is_type_letter(line[i])) letter = line[i++];

    if (too_long || (negative && magnitude > 0x80000000u)) return refused(msg::Overflow, i);
    auto pattern = static_cast<std::uint32_t>(negative ? 0u - magnitude : magnitude);
    auto as_signed = static_cast<std::int32_t>(pattern);
    bool upper_zero = (pattern >> 16) == 0;
    bool fits16 = upper_zero || (as_signed >= -32768 && as_signed <= 32767);
    if (letter == '%' && (!any_digit || !fits16)) return refused(msg::TypeMismatch, i);
    if (letter == '&' && !any_digit) return refused(msg::TypeMismatch, i);
    if (upper_zero)
        return {static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern)), std::nullopt, i};
    if (as_signed < -32768 || as_signed > 32767) return refused(msg::Overflow, i);
    return {static_cast<std::int16_t>(as_signed), std::nullopt, i};
}

// Blanks inside a decimal number are passed over.
void skip_blanks(std::string_view line, std::size_t& i) {
    while (i < line.size() && line[i] == ' ') ++i;
}

// The sign and the digits of a decimal number, the point left out.
struct Mantissa {
    bool negative = false;
    bool point = false;
    std::string digits;
    std::size_t whole_digits = 0; // how many of the digits stand before the point
};

Mantissa scan_mantissa(std::string_view line, std::size_t& i) {
    Mantissa m;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        m.negative = line[i] == '-';
        ++i;
    }
    for (;; ++i) {
        skip_blanks(line, i);
        if (i >= line.size()) break;
        char c = line[i];
        if (c >= '0' && c <= '9') {
            m.digits += c;
        } else if (c == '.' && !m.point) {
            m.point = true;
            m.whole_digits = m.digits.size();
        } else {
            break;
        }
    }
    if (!m.point) m.whole_digits = m.digits.size();
    return m;
}

// An exponent (E or D, then a signed whole number), if one follows.
std::optional<long long> scan_exponent(std::string_view line, std::size_t& i) {
    if (i >= line.size() || (line[i] != 'E' && line[i] != 'e' && line[i] != 'D' && line[i] != 'd'))
        return std::nullopt;
    ++i;
    skip_blanks(line, i);
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    long long exp = 0;
    for (;; ++i) {
        skip_blanks(line, i);
        if (i >= line.size() || line[i] < '0' || line[i] > '9') break;
        // Far beyond any double; kept small so that nothing overflows.
        exp = std::min(exp * 10 + (line[i] - '0'), 100000LL);
    }
    return negative ? -exp : exp;
}

// A whole number typed with its type letter (% 16 bits, & 32 bits) fits the type.
bool fits_whole_type(char letter, const Mantissa& m) {
    std::string_view digits = m.digits;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 10) return false;
    long long v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (m.negative) v = -v;
    return letter == '%' ? v >= -32768 && v <= 32767 : v >= -2147483648LL && v <= 2147483647LL;
}

// The nearest double to the decimal, rounded half to the even whole number, as the
// interpreter's own conversion gives it. strtod, as from_chars for doubles would load the maths
// library at every start; its decimal point is the C locale's, as the program never sets
// LC_NUMERIC. The rounding is done here for the same reason.
std::optional<RunError> whole_of(const Mantissa& m, long long exp, long& whole) {
    std::string text = m.digits.substr(0, m.whole_digits) + "." + m.digits.substr(m.whole_digits) +
                       "e" + std::to_string(exp);
    // Beyond the doubles it is HUGE_VAL, far below them 0.
    double d = std::strtod(text.c_str(), nullptr);
    if (d > 1e6) return msg::Overflow;
    whole = static_cast<long>(d); // exact below 2^52: the fraction is what is left
    const double fraction = d - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && whole % 2 == 1)) ++whole;
    if (whole > (m.negative ? 32768 : 32767)) return msg::Overflow;
    if (m.negative) whole = -whole;
    return std::nullopt;
}

Scanned scan_decimal(std::string_view line, std::size_t i) {
    const Mantissa m = scan_mantissa(line, i);
    const std::optional<long long> exp = scan_exponent(line, i);
    skip_blanks(line, i);
    char letter = 0;
    if (i < line.size() && is_type_letter(line[i])) letter = line[i++];

    if (letter == '%' || letter == '&') {
        // A whole number: no point, no exponent, and within its type.
        if (m.digits.empty() || m.point || exp || !fits_whole_type(letter, m))
            return refused(msg::TypeMismatch, i);
    }
    long whole = 0;
    if (auto refusal = whole_of(m, exp.value_or(0), whole)) return refused(*refusal, i);
    return {static_cast<std::int16_t>(whole), std::nullopt, i};
}

// The reason, when there is one, and "Redo from start".
void show_refusal(std::optional<RunError> reason = std::nullopt) {
    print_text("", true);
    if (reason) print_text(message_text(*reason), true);
    print_text(message_text(msg::RedoFromStart), true);
}

// The "? " and one answer line, ended on the screen.
std::string answer_line() {
    print_text("? ", false);
    std::string line = read_answer_line();
    print_text("", true);
    return line;
}

} // namespace

std::string ask_text(std::string_view prompt) {
    print_text(prompt, false);
    for (;;) {
        std::string line = answer_line();
        TextItem item = scan_text_item(line, 0);
        if (item.after == After::EndOfLine) return item.value;
        show_refusal();
    }
}

std::int16_t ask_number(std::string_view prompt) {
    print_text(prompt, false);
    for (;;) {
        std::string line = answer_line();
        NumberItem item = scan_number_item(line, 0);
        if (item.refusal)
            show_refusal(item.refusal);
        else if (item.after != After::EndOfLine)
            show_refusal();
        else
            return item.value;
    }
}

TextItem scan_text_item(std::string_view line, std::size_t start) {
    TextItem item;
    std::size_t i = skip_spaces(line, std::min(start, line.size()));
    if (i < line.size() && line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        std::size_t end = close == std::string_view::npos ? line.size() : close;
        item.value = std::string(line.substr(i + 1, end - (i + 1)));
        i = close == std::string_view::npos ? line.size() : skip_spaces(line, close + 1);
    } else {
        std::size_t comma = line.find(',', i);
        std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        std::size_t last = end;
        while (last > i && line[last - 1] == ' ') --last;
        item.value = std::string(line.substr(i, last - i));
        i = end;
    }
    item.next = i;
    item.after = after_at(line, i);
    return item;
}

NumberItem scan_number_item(std::string_view line, std::size_t start) {
    std::size_t i = skip_spaces(line, std::min(start, line.size()));
    Scanned s = i < line.size() && line[i] == '&' ? scan_based(line, i) : scan_decimal(line, i);
    NumberItem item;
    item.value = s.value;
    item.refusal = s.refusal;
    item.next = skip_spaces(line, s.end);
    item.after = after_at(line, item.next);
    return item;
}

} // namespace con
