#include "console/prompt.hpp"

#include <algorithm>
#include <bit>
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

// Decimal numbers; blanks inside are ignored.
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

// The value as 0.<significant> x 10^scale, the first significant digit not 0 (no digits: 0).
struct Normalized {
    std::string significant;
    long long scale = 0;
};

Normalized normalized(const Mantissa& m, long long exp) {
    std::size_t lead = m.digits.find_first_not_of('0');
    Normalized n;
    n.significant = lead == std::string::npos ? std::string() : m.digits.substr(lead);
    while (!n.significant.empty() && n.significant.back() == '0') n.significant.pop_back();
    n.scale = static_cast<long long>(m.whole_digits) -
              static_cast<long long>(lead == std::string::npos ? m.digits.size() : lead) + exp;
    return n;
}

// Whether a whole number fits its type letter: % 16 bits, & 32 bits.
bool fits_whole_type(char letter, const Normalized& n, bool negative) {
    if (n.significant.empty()) return true;
    const long long limit = letter == '%' ? 5 : 10; // the digits the type can hold at most
    if (n.scale > limit) return false;
    long long v = 0;
    for (long long k = 0; k < n.scale; ++k)
        v = v * 10 + (k < static_cast<long long>(n.significant.size())
                          ? n.significant[static_cast<std::size_t>(k)] - '0'
                          : 0);
    if (negative) v = -v;
    return letter == '%' ? v >= -32768 && v <= 32767 : v >= -2147483648LL && v <= 2147483647LL;
}

// Two decimal fractions by their digits after the point (missing digits are zeros).
int compare_fractions(std::string_view a, std::string_view b) {
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        char x = k < a.size() ? a[k] : '0', y = k < b.size() ? b[k] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The digits after the point of 0.5 + 2^-k (above) or 0.5 - 2^-k, exactly; k >= 4.
std::string half_and(int k, bool above) {
    // 2^-k is 5^k / 10^k: the k digits of 5^k, zeros in front.
    std::string d(static_cast<std::size_t>(k), '0');
    d.back() = '1';
    for (int j = 0; j < k; ++j) {
        int carry = 0;
        for (auto p = d.rbegin(); p != d.rend(); ++p) {
            int v = (*p - '0') * 5 + carry;
            *p = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
    }
    if (above) {
        d[0] = '5';
        return d;
    }
    // 0.5 is 0.4999...9 and one in the last place; 5^k ends in 5, so no borrow goes further.
    d[0] = '4';
    for (std::size_t j = 1; j + 1 < d.size(); ++j) d[j] = static_cast<char>('9' - d[j] + '0');
    d.back() = static_cast<char>('0' + 10 - (d.back() - '0'));
    return d;
}

// The whole number a decimal below a million comes to, as its nearest double rounded half to
// the even whole number would: a decimal near enough to a half is that half as a double, and
// goes to the even one. Done on the digits: strtod reads tables of the C library that nothing
// else at a start does (each costing some tens of KiB of resident memory), and floor and fmod
// would bring in the maths library.
long whole_of(const Normalized& n) {
    const std::string_view sig = n.significant;
    const auto point = static_cast<std::size_t>(n.scale);
    long whole = 0;
    for (std::size_t k = 0; k < point; ++k)
        whole = whole * 10 + (k < sig.size() ? sig[k] - '0' : 0);
    const std::string_view frac = point < sig.size() ? sig.substr(point) : std::string_view();
    if (frac.empty()) return whole;
    if (frac[0] != '4' && frac[0] != '5') return frac[0] > '5' ? whole + 1 : whole;
    // Half a unit in the last place of the double whole + 0.5 is 2^(e-53), e its binary
    // exponent (below 0.5 the doubles lie closer, but there both sides come to 0). The last
    // binary place of whole + 0.5 is even, so a decimal exactly that far away goes to it too.
    const int e =
        whole == 0 ? -1 : static_cast<int>(std::bit_width(static_cast<unsigned long>(whole))) - 1;
    if (compare_fractions(frac, half_and(53 - e, false)) >= 0 &&
        compare_fractions(frac, half_and(53 - e, true)) <= 0)
        return whole + whole % 2;
    return frac[0] == '5' ? whole + 1 : whole;
}

Scanned scan_decimal(std::string_view line, std::size_t i) {
    const Mantissa m = scan_mantissa(line, i);
    const std::optional<long long> exp = scan_exponent(line, i);
    skip_blanks(line, i);
    char letter = 0;
    if (i < line.size() && is_type_letter(line[i])) letter = line[i++];

    const Normalized n = normalized(m, exp.value_or(0));
    if (letter == '%' || letter == '&') {
        // A whole number: no point, no exponent, and within its type.
        if (m.digits.empty() || m.point || exp || !fits_whole_type(letter, n, m.negative))
            return refused(msg::TypeMismatch, i);
    }
    if (n.significant.empty()) return {0, std::nullopt, i};
    // Beyond a million it is out of range however it rounds (beyond the doubles too); below
    // a tenth it rounds to 0.
    if (n.scale > 6) return refused(msg::Overflow, i);
    if (n.scale < 0) return {0, std::nullopt, i};
    long whole = whole_of(n);
    if (m.negative) whole = -whole;
    if (whole < -32768 || whole > 32767) return refused(msg::Overflow, i);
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

bool texts_equal(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return a.size() == b.size();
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
