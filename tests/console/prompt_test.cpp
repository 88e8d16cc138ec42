/*
 * Checks how a typed line is turned into a number or a text, and how a question is repeated until
 * its answer is usable. The table tests call the scanners directly and compare the value, the
 * position where scanning stopped, and what was found there. The Ask tests queue input in a World
 * first, because ask_number and ask_text read from it at once, and then compare the screen rows or
 * the redirected stream. An answer is accepted only when the scan succeeds and reaches the end of
 * the line.
 */
#include "console/prompt.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "console/console_model.hpp"
#include "console/failure.hpp"
#include "console/output.hpp"
#include "support/world.hpp"

namespace {

using namespace std::literals;
using con::After;

constexpr std::optional<con::RunError> Ok = std::nullopt;
constexpr con::RunError Overflow = con::msg::Overflow;
constexpr con::RunError Mismatch = con::msg::TypeMismatch;

// The defaults describe an accepted number that ends its line, so a plain case needs only the text
// and the value. With a refusal set, value is not compared.
struct NumberCase {
    std::string_view line;
    std::int16_t value;
    std::optional<con::RunError> refusal = Ok;
    After after = After::EndOfLine;
};

// Blanks are skipped even between digits, so "1 2" reads as 12. A fraction of exactly one half
// goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The limits apply after rounding, so
// -32768.5 is accepted as -32768 while 32767.5 would be 32768 and overflows.
TEST(ScanNumberItem, Cases) {
    // The table stores views, so these long strings need names that live as long as it does. They
    // show that the count of digits does not matter by itself: 300 leading zeros before a 1 still
    // give 1.
    const std::string hundred_digits = "1" + std::string(300, '0');
    const std::string tiny = "0." + std::string(300, '0') + "5";
    const std::string zeros_then_one = std::string(300, '0') + "1";
    // Digits after "&" are taken as a bit pattern: &HFFFF is -1 in 16 bits and &HFFFF8000 is
    // -32768 in 32 bits, while &H10000 fits neither reading and overflows. A type letter adds its
    // own check first: "40000%" is a type mismatch, whereas "40000&" is a valid long and only then
    // overflows the 16-bit result. "3000000000&" is too large even for a long, so it is a mismatch
    // again.
    const NumberCase cases[] = {
        // decimal whole numbers, blanks, signs
        {"3", 3},
        {"  3  ", 3},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"+7", 7},
        {"1 2", 12},
        {"- 5", -5},
        {"\t\n 7", 7},
        {"3\t", 3},
        {"32767", 32767},
        {"-32768", -32768},
        {"32768", 0, Overflow},
        {"40000", 0, Overflow},
        {"-32769", 0, Overflow},
        {zeros_then_one, 1},
        {hundred_digits, 0, Overflow},
        // fractions and exponents, rounded half to even
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-0.5", 0},
        {"0.5", 0},
        {"1.5", 2},
        {".5", 0},
        {".", 0},
        {"1 . 5", 2},
        {"32767.4999", 32767},
        {"32767.5", 0, Overflow},
        {"-32768.5", -32768},
        {"-32768.51", 0, Overflow},
        {"1E2", 100},
        {"1e2", 100},
        {"1D2", 100},
        {"1d+2", 100},
        {"1 E - 1", 0},
        {"15E-1", 2},
        {"2.5E0", 2},
        {"1E", 1},
        {"E5", 0},
        {"D", 0},
        {"1E400", 0, Overflow},
        {"1E-400", 0},
        {"1E99999999999999999999", 0, Overflow},
        {tiny, 0},
        // "&" numbers
        {"&H1F", 31},
        {"&h1f", 31},
        {"&17", 15},
        {"&O17", 15},
        {"&o17", 15},
        {"&HFFFF", -1},
        {"&H8000", -32768},
        {"&H7FFF", 32767},
        {"&HFFFF8000", -32768},
        {"&HFFFFFFFF", -1},
        {"&H10000", 0, Overflow},
        {"&H7FFFFFFF", 0, Overflow},
        {"&H-1F", -31},
        {"&-7", -7},
        {"&H-8000", -32768},
        {"&H-8001", 0, Overflow},
        {"&H-80000000", 0, Overflow},
        {"&H-80000001", 0, Overflow},
        {"&H100000000", 0, Overflow},
        {"&H123456789ABCDEF0123", 0, Overflow},
        {"&H00000000FFFF", -1},
        {"&37777777777", -1},
        {"&40000000000", 0, Overflow},
        {"&", 0},
        {"&H", 0},
        {"&O", 0},
        {"  &H1F  ", 31},
        // type letters
        {"3%", 3},
        {"3 %", 3},
        {"-32768%", -32768},
        {"3.5%", 0, Mismatch},
        {"1E2%", 0, Mismatch},
        {"40000%", 0, Mismatch},
        {"%", 0, Mismatch},
        {"3&", 3},
        {"3.5&", 0, Mismatch},
        {"40000&", 0, Overflow},
        {"3000000000&", 0, Mismatch},
        {"3.5!", 4},
        {"3.5#", 4},
        {"!", 0},
        {"&HFFFF%", -1},
        {"&HFFFF8000%", -32768},
        {"&H10000%", 0, Mismatch},
        {"&H%", 0, Mismatch},
        {"&H&", 0, Mismatch},
        {"&HFFFFFFFF&", -1},
        // what follows the number
        {"3,4", 3, Ok, After::Comma},
        {"3 , 4", 3, Ok, After::Comma},
        {"yes", 0, Ok, After::Other},
        {"3 x", 3, Ok, After::Other},
        {"1.2.3", 1, Ok, After::Other},
        {"5-3", 5, Ok, After::Other},
        {"--5", 0, Ok, After::Other},
        {"3%%", 3, Ok, After::Other},
        {"&H1G", 1, Ok, After::Other},
        {"&9", 0, Ok, After::Other},
        {"&O8", 0, Ok, After::Other},
        {"&H 1F", 0, Ok, After::Other},
        {"& 7", 0, Ok, After::Other},
        {"-&H1", 0, Mismatch, After::Other}, // a sign, no digit, then the type letter &
        {"1Ex", 1, Ok, After::Other},
    };
    for (const NumberCase& c : cases) {
        // Cuts the trace to 40 characters, since some lines have more than 300.
        SCOPED_TRACE(std::string(c.line.substr(0, 40)));
        con::NumberItem item = con::scan_number_item(c.line, 0);
        EXPECT_EQ(item.refusal, c.refusal);
        if (c.refusal == Ok) {
            EXPECT_EQ(item.value, c.value);
        }
        EXPECT_EQ(item.after, c.after);
        // Ends the whole test when the position lies beyond the line, because the check for a
        // comma uses it as an index.
        ASSERT_LE(item.next, c.line.size());
        if (c.after == After::EndOfLine) {
            EXPECT_EQ(item.next, c.line.size());
        } else if (c.after == After::Comma) {
            EXPECT_EQ(c.line[item.next], ',');
        }
    }
}

TEST(ScanNumberItem, FromAStartAndBeyondTheLine) {
    // Scanning starts behind the first comma, skips the blank, reads 42, skips the blank after it
    // and stops on the comma at index 6.
    con::NumberItem second = con::scan_number_item("3, 42 ,x", 2);
    EXPECT_EQ(second.value, 42);
    EXPECT_EQ(second.next, 6u);
    EXPECT_EQ(second.after, After::Comma);
    // A start beyond the line is treated as its end, so the item is empty, has the value 0 and
    // reports position 1, the length of the line.
    con::NumberItem past = con::scan_number_item("3", 7);
    EXPECT_EQ(past.value, 0);
    EXPECT_EQ(past.next, 1u);
    EXPECT_EQ(past.after, After::EndOfLine);
}

// Near a half, the answer is what the nearest double to the decimal rounds to (half to even),
// not what the exact decimal would: checked against strtod and the double's rounding, on the
// halves themselves, the decimals exactly half a unit in the last place away from them, and
// decimals just inside and outside that.
TEST(ScanNumberItem, NearAHalfAsTheNearestDoubleRounds) {
    auto as_double_rounds = [](const std::string& text) {
        double v = std::strtod(text.c_str(), nullptr);
        // The cast cuts toward zero, so the next line steps down for negative fractions to get the
        // floor. For -2.5 this gives -3 with a difference of 0.5, and as -3 is odd the result is
        // -2. The remainder is compared with 0 because it is -1 for odd negative numbers.
        auto whole = static_cast<long>(v);
        if (static_cast<double>(whole) > v) --whole;
        double diff = v - static_cast<double>(whole);
        if (diff > 0.5 || (diff == 0.5 && whole % 2 != 0)) ++whole;
        return whole;
    };
    // The decimals of a long double are exact, and it holds the midpoint between two doubles
    // below a million.
    auto exact = [](long double v) {
        char buf[128];
        // Seventy places are enough for the finest step used: next to 0.5 the quarter points
        // differ by 2 to the power -56, which takes 56 decimal places.
        std::snprintf(buf, sizeof buf, "%.70Lf", v);
        std::string t = buf;
        t.erase(t.find_last_not_of('0') + 1);
        return t;
    };
    std::vector<std::string> texts;
    // Even and odd numbers round a half in different directions, the doubles become half as dense
    // at 1024, and 32767 is the last value that fits.
    for (long whole : {0L, 1L, 2L, 3L, 6L, 7L, 8L, 1023L, 1024L, 32766L, 32767L}) {
        const double half = static_cast<double>(whole) + 0.5;
        for (double next : {std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
            const long double mid = (static_cast<long double>(half) + next) / 2;
            // The midpoint is a tie between two doubles. It reads as the half, whose last mantissa
            // bit is even, and so rounds the way the half does.
            texts.push_back(exact(mid));
            // Digits added at the end make the decimal slightly larger. Below the half this moves
            // it toward the half, above the half toward the next double.
            texts.push_back(exact(mid) + "000000000001");
            // Just inside the half's reach, the other side of the midpoint.
            const long double inside = (static_cast<long double>(half) * 3 + next) / 4;
            // Three quarters of the way to the neighbour, so the nearest double is that neighbour
            // and no longer the half.
            const long double outside = (static_cast<long double>(half) + next * 3) / 4;
            texts.push_back(exact(inside));
            texts.push_back(exact(outside));
        }
        texts.push_back(exact(half));
        texts.push_back(std::to_string(whole) + ".4999999999");
        texts.push_back(std::to_string(whole) + ".50000000001");
        texts.push_back(std::to_string(whole) + ".6");
        texts.push_back(std::to_string(whole) + ".39");
    }
    for (const std::string& text : texts) {
        for (const std::string& signed_text : {text, "-" + text}) {
            SCOPED_TRACE(signed_text);
            con::NumberItem item = con::scan_number_item(signed_text, 0);
            const long expected = as_double_rounds(signed_text);
            // Only the upper limit needs a branch: the lowest result here is -32768, from texts
            // such as -32767.6, and it still fits.
            if (expected > 32767) {
                EXPECT_EQ(item.refusal, Overflow);
            } else {
                EXPECT_EQ(item.refusal, Ok);
                EXPECT_EQ(item.value, expected);
            }
        }
    }
}

struct TextCase {
    std::string_view line;
    std::size_t start;
    std::string_view value;
    std::size_t next;
    After after;
};

TEST(ScanTextItem, Cases) {
    // Blanks around a plain text are dropped, but a tab is skipped only in front: "a\t" keeps it.
    // Quotes protect blanks and commas, and without a closing quote the text runs to the end of
    // the line with its blanks. Anything but a comma behind a closing quote is reported as Other,
    // with next on that character.
    const TextCase cases[] = {
        {"q", 0, "q", 1, After::EndOfLine},         {"  q  ", 0, "q", 5, After::EndOfLine},
        {"\t\n q", 0, "q", 4, After::EndOfLine},    {"", 0, "", 0, After::EndOfLine},
        {"   ", 0, "", 3, After::EndOfLine},        {"a b ", 0, "a b", 4, After::EndOfLine},
        {"a\t", 0, "a\t", 2, After::EndOfLine},     {"a\"b", 0, "a\"b", 3, After::EndOfLine},
        {"a,b", 0, "a", 1, After::Comma},           {"a ,b", 0, "a", 2, After::Comma},
        {"a,b", 2, "b", 3, After::EndOfLine},       {",", 0, "", 0, After::Comma},
        {"\"q\"", 0, "q", 3, After::EndOfLine},     {" \"a,b\" ", 0, "a,b", 7, After::EndOfLine},
        {"\" x \"", 0, " x ", 5, After::EndOfLine}, {"\"\"", 0, "", 2, After::EndOfLine},
        {"\"ab\" x", 0, "ab", 5, After::Other},     {"\"ab\"x", 0, "ab", 4, After::Other},
        {"\"ab\" ,", 0, "ab", 5, After::Comma},     {"\"ab  ", 0, "ab  ", 5, After::EndOfLine},
        {"\"", 0, "", 1, After::EndOfLine},         {"x", 5, "", 1, After::EndOfLine},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " from " + std::to_string(c.start));
        con::TextItem item = con::scan_text_item(c.line, c.start);
        EXPECT_EQ(item.value, c.value);
        EXPECT_EQ(item.next, c.next);
        EXPECT_EQ(item.after, c.after);
    }
}

// GoogleTest makes a new fixture object for each test, so every one starts with its own World.
class Ask : public ::testing::Test {
  protected:
    support::World w;
};

TEST_F(Ask, NumberAnswerRowsAndTheMarkBehindThePrompt) {
    w.input.push("  3  \r");
    EXPECT_EQ(con::ask_number("Which saved game "), 3);
    // Three blanks follow the question mark: one belongs to the mark and two were typed in front
    // of the 3.
    EXPECT_EQ(w.trimmed_row(1), "Which saved game ?   3");
    EXPECT_EQ(con::console().row, 2);
    EXPECT_EQ(con::console().col, 1);

    w.input.push("17\r");
    // The mark is joined directly to the prompt, so a blank before it shows only if the prompt
    // itself ends in one.
    EXPECT_EQ(con::ask_number("Add what item"), 17);
    EXPECT_EQ(w.trimmed_row(2), "Add what item? 17");

    // Enter alone is a valid answer with the value 0, not a reason to ask again.
    w.input.push("\r");
    EXPECT_EQ(con::ask_number(""), 0);
    EXPECT_EQ(w.trimmed_row(3), "?");
}

struct RefusalCase {
    std::string_view answer;
    std::string_view reason; // empty: "Redo from start" alone
};

// A refused answer leaves an empty row, then the reason if there is one, then the request to start
// again. The new mark stands without the prompt.
TEST(AskRefusals, ShownBelowTheAnswerThenAFreshMark) {
    const RefusalCase cases[] = {
        {"yes", ""},
        {"3,4", ""},
        {"3 x", ""},
        {"32768", "Overflow"},
        {"32767.5", "Overflow"},
        {"&H10000", "Overflow"},
        {"3.5%", "Type mismatch"},
        {"3.5&", "Type mismatch"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.answer));
        support::World w;
        w.input.push(std::string(c.answer) + "\r2\r");
        EXPECT_EQ(con::ask_number("Which saved game "), 2);
        // Counts rows as they are checked because the reason takes a row only in some cases: "Redo
        // from start" is on row 3 without one and on row 4 with one. At the end r is the row below
        // the accepted answer, where the cursor must be.
        int r = 1;
        EXPECT_EQ(w.trimmed_row(r++), "Which saved game ? " + std::string(c.answer));
        EXPECT_EQ(w.trimmed_row(r++), "");
        if (!c.reason.empty()) {
            EXPECT_EQ(w.trimmed_row(r++), c.reason);
        }
        EXPECT_EQ(w.trimmed_row(r++), "Redo from start");
        EXPECT_EQ(w.trimmed_row(r++), "? 2");
        EXPECT_EQ(con::console().row, r);
    }
}

TEST_F(Ask, TextAnswersTrimmedQuotedAndRefused) {
    w.input.push(" q \r");
    std::string q = con::ask_text("Filename ");
    EXPECT_EQ(q, "q");

    // The first answer is refused for its comma and the second for the text behind the closing
    // quote. The third holds the same comma inside quotes and is accepted.
    w.input.push("a,b\r\"a,b\" x\r\"a,b\"\r");
    EXPECT_EQ(con::ask_text("Filename "), "a,b");
    EXPECT_EQ(w.trimmed_row(2), "Filename ? a,b");
    EXPECT_EQ(w.trimmed_row(3), "");
    EXPECT_EQ(w.trimmed_row(4), "Redo from start");
    EXPECT_EQ(w.trimmed_row(5), "? \"a,b\" x");
    EXPECT_EQ(w.trimmed_row(6), "");
    EXPECT_EQ(w.trimmed_row(7), "Redo from start");
    EXPECT_EQ(w.trimmed_row(8), "? \"a,b\"");
}

TEST(AskRedirected, LogShowsEachQuestionWithItsAnswer) {
    support::World w(false);
    // The answers end in a line feed or in CR LF. The pair must count as one line end, or the
    // question for the file name would get an empty answer.
    w.input.push("x\n2\r\nsave.gsv\n");
    EXPECT_EQ(con::ask_number("Which saved game "), 2);
    EXPECT_EQ(con::ask_text("Filename "), "save.gsv");
    con::present();
    // No terminal echoes the input here, so the program itself writes each answer behind its
    // question, including the refused one.
    EXPECT_EQ(w.terminal.out,
              "Which saved game ? x\n\nRedo from start\n? 2\nFilename ? save.gsv\n");
}

TEST(AskRedirected, InputPastEndOfFile) {
    support::World w(false);
    w.input.push("7\n");
    EXPECT_EQ(con::ask_number("Which saved game "), 7);
    // The only answer was used by the first question, so this one meets the end of the input and
    // ends the program instead of asking again.
    EXPECT_EQ(w.run_to_end([] { con::ask_text("Filename "); }), 0);
    // The report starts on a new line below the open question. Searching from position 0 compares
    // only the beginning, so text after the message does not matter.
    EXPECT_EQ(w.terminal.out.rfind("Which saved game ? 7\nFilename ? \nInput past end of file", 0),
              0u)
        << w.terminal.out;
}

} // namespace
