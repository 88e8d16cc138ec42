#include "console/prompt.hpp"

#include <algorithm>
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
    std::uint16_t refusal = 0;
    std::size_t end = 0; // behind the number and its type letter
};

Scanned refused(std::uint16_t reason, std::size_t end) {
    return {0, reason, end};
}

// A double below a million to the nearest whole number, halves to the even one; Overflow
// outside 16 bits. Whole-number arithmetic: floor and fmod would bring in the maths library,
// loaded and relocated at every start for this one use.
Scanned rounded(double v, std::size_t end) {
    auto whole = static_cast<long>(v); // toward zero
    if (static_cast<double>(whole) > v) --whole;
    double diff = v - static_cast<double>(whole);
    if (diff > 0.5 || (diff == 0.5 && whole % 2 != 0)) ++whole;
    if (whole < -32768 || whole > 32767) return refused(msg::Overflow, end);
    return {static_cast<std::int16_t>(whole), 0, end};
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
    if (upper_zero) return {static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern)), 0, i};
    if (as_signed < -32768 || as_signed > 32767) return refused(msg::Overflow, i);
    return {static_cast<std::int16_t>(as_signed), 0, i};
}

// Decimal numbers; blanks inside are ignored.
Scanned scan_decimal(std::string_view line, std::size_t i) {
    auto skip_blanks = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    std::string digits; // the mantissa's digits without the point
    std::size_t whole_digits = 0;
    bool point = false;
    for (;; ++i) {
        skip_blanks();
        if (i >= line.size()) break;
        char c = line[i];
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '.' && !point) {
            point = true;
            whole_digits = digits.size();
        } else {
            break;
        }
    }
    if (!point) whole_digits = digits.size();
    bool exponent = false;
    long long exp = 0;
    if (i < line.size() && (line[i] == 'E' || line[i] == 'e' || line[i] == 'D' || line[i] == 'd')) {
        exponent = true;
        ++i;
        skip_blanks();
        bool exp_negative = false;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
            exp_negative = line[i] == '-';
            ++i;
        }
        for (;; ++i) {
            skip_blanks();
            if (i >= line.size() || line[i] < '0' || line[i] > '9') break;
            // Far beyond any double; kept small so that nothing overflows.
            exp = std::min(exp * 10 + (line[i] - '0'), 100000LL);
        }
        if (exp_negative) exp = -exp;
    }
    skip_blanks();
    char letter = 0;
    if (i < line.size() && is_type_letter(line[i])) letter = line[i++];

    bool any_digit = !digits.empty();
    // The value is 0.<significant> x 10^scale, the first significant digit not 0.
    std::size_t lead = digits.find_first_not_of('0');
    std::string significant = lead == std::string::npos ? std::string() : digits.substr(lead);
    while (!significant.empty() && significant.back() == '0') significant.pop_back();
    long long scale = static_cast<long long>(whole_digits) -
                      static_cast<long long>(lead == std::string::npos ? digits.size() : lead) +
                      exp;

    if (letter == '%' || letter == '&') {
        if (!any_digit || point || exponent) return refused(msg::TypeMismatch, i);
        // A whole number: scale is its count of digits.
        if (!significant.empty()) {
            long long limit = letter == '%' ? 5 : 10;
            bool in_range = false;
            if (scale <= limit) {
                long long v = 0;
                for (long long k = 0; k < scale; ++k)
                    v = v * 10 + (k < static_cast<long long>(significant.size())
                                      ? significant[static_cast<std::size_t>(k)] - '0'
                                      : 0);
                if (negative) v = -v;
                in_range = letter == '%' ? v >= -32768 && v <= 32767
                                         : v >= -2147483648LL && v <= 2147483647LL;
            }
            if (!in_range) return refused(msg::TypeMismatch, i);
        }
    }
    if (significant.empty()) return {0, 0, i};
    // Beyond a million it is out of range however it rounds (beyond the doubles too); below
    // a tenth it rounds to 0.
    if (scale > 6) return refused(msg::Overflow, i);
    if (scale < 0) return {0, 0, i};
    // strtod rounds correctly, as from_chars does; the text has the C locale's point, and
    // the program never changes its locale.
    std::string text = "0." + significant + "e" + std::to_string(scale);
    double v = std::strtod(text.c_str(), nullptr);
    return rounded(negative ? -v : v, i);
}

void show_refusal(std::uint16_t reason) {
    print_text("", true);
    if (reason != msg::RedoFromStart) print_text(message_text(reason), true);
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
        show_refusal(msg::RedoFromStart);
    }
}

std::int16_t ask_number(std::string_view prompt) {
    print_text(prompt, false);
    for (;;) {
        std::string line = answer_line();
        NumberItem item = scan_number_item(line, 0);
        if (item.refusal != 0)
            show_refusal(item.refusal);
        else if (item.after != After::EndOfLine)
            show_refusal(msg::RedoFromStart);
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
