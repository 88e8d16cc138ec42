#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/console_model.hpp"

namespace {

// The raw codes of row r.
std::string row_text(const con::Console& m, int r) {
    return {reinterpret_cast<const char*>(m.cells[r - 1].data()), con::Cols};
}

using con::Console;

// A screen with a distinct letter in every cell of rows 1-25, so that any cell a rule
// touches by mistake shows.
Console filled() {
    Console m;
    for (int r = 0; r < con::Rows; ++r)
        for (int c = 0; c < con::Cols; ++c)
            m.cells[r][c] = static_cast<std::uint8_t>('a' + (r * 7 + c) % 26);
    return m;
}

struct Move {
    std::uint8_t code;
    int row, col; // cursor before
    int want_row, want_col;
};

class ControlCode : public testing::TestWithParam<Move> {};

// The cursor-moving codes move the cursor by the table and blank nothing.
TEST_P(ControlCode, MovesOnlyTheCursor) {
    const Move& mv = GetParam();
    Console m = filled();
    const auto before = m.cells;
    m.row = mv.row;
    m.col = mv.col;
    m.write_char(mv.code);
    EXPECT_EQ(m.row, mv.want_row);
    EXPECT_EQ(m.col, mv.want_col);
    EXPECT_EQ(m.cells, before);
    EXPECT_EQ(m.pending.scrolls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , ControlCode,
    testing::Values(Move{7, 5, 10, 5, 10}, // the bell: cursor stays
                    Move{10, 5, 10, 6, 1}, Move{13, 5, 10, 6, 1}, Move{10, 5, 81, 6, 1},
                    Move{11, 17, 33, 1, 1}, // home, nothing blanked
                    Move{28, 5, 10, 5, 11}, Move{28, 5, 80, 6, 1}, Move{28, 24, 80, 24, 80},
                    Move{28, 25, 80, 25, 80}, Move{28, 24, 79, 24, 80}, //
                    Move{29, 5, 10, 5, 9}, Move{29, 5, 1, 4, 80}, Move{29, 1, 1, 1, 1},
                    Move{29, 25, 1, 25, 1}, Move{29, 25, 7, 25, 6}, //
                    Move{30, 5, 10, 4, 10}, Move{30, 1, 10, 1, 10}, Move{30, 25, 10, 25, 10},
                    Move{30, 2, 81, 1, 81}, //
                    Move{31, 5, 10, 6, 10}, Move{31, 23, 10, 24, 10}, Move{31, 24, 10, 24, 10},
                    Move{31, 25, 10, 25, 10}),
    [](const testing::TestParamInfo<Move>& tp) {
        const Move& mv = tp.param;
        const char* code = mv.code == 7    ? "Bell"
                           : mv.code == 10 ? "LineFeed"
                           : mv.code == 11 ? "Home"
                           : mv.code == 13 ? "Return"
                           : mv.code == 28 ? "Right"
                           : mv.code == 29 ? "Left"
                           : mv.code == 30 ? "Up"
                                           : "Down";
        return std::string(code) + "At" + std::to_string(mv.row) + "_" + std::to_string(mv.col);
    });

TEST(Console, BellIsCountedForTheScreen) {
    Console m;
    m.write_char(7);
    m.write_char(7);
    EXPECT_EQ(m.pending.bells, 2);
}

// Every code outside the control table shows its glyph, code 0 included, and takes one column.
TEST(Console, EveryOtherCodeShowsItsGlyph) {
    const std::set<int> controls = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
    for (int code = 0; code < 256; ++code) {
        if (controls.count(code)) continue;
        Console m = filled();
        m.row = 3;
        m.col = 5;
        m.write_char(static_cast<std::uint8_t>(code));
        EXPECT_EQ(m.cells[2][4], code);
        EXPECT_EQ(m.cells[2][5], filled().cells[2][5]) << code;
        EXPECT_EQ(m.row, 3);
        EXPECT_EQ(m.col, 6) << code;
    }
}

struct Tab {
    int col;
    int want_row, want_col;
    int first_blank, last_blank; // on want_row
};

// A tab writes blanks up to the next column 9, 17, ... 81, at least one.
TEST(Console, TabWritesBlanksToTheNextStop) {
    const Tab cases[] = {
        {1, 5, 9, 1, 8},     {8, 5, 9, 8, 8},  {9, 5, 17, 9, 16}, {73, 5, 81, 73, 80},
        {80, 5, 81, 80, 80}, {81, 6, 9, 1, 8}, // past the end: a line end first
    };
    for (const auto& tc : cases) {
        Console m = filled();
        m.row = 5;
        m.col = tc.col;
        m.write_char(9);
        EXPECT_EQ(m.row, tc.want_row) << tc.col;
        EXPECT_EQ(m.col, tc.want_col) << tc.col;
        const Console before = filled();
        const auto& was = before.cells[tc.want_row - 1];
        for (int c = 1; c <= con::Cols; ++c) {
            bool blank = c >= tc.first_blank && c <= tc.last_blank;
            EXPECT_EQ(m.cells[tc.want_row - 1][c - 1], blank ? ' ' : was[c - 1])
                << "tab from " << tc.col << ", column " << c;
        }
    }
}

// Filling a row exactly leaves the cursor past its end; the next glyph starts the next row,
// and a line end there is one line end only.
TEST(Console, PastTheEndOfTheRow) {
    Console m;
    m.blank_all();
    m.row = 3;
    for (int i = 0; i < con::Cols; ++i) m.write_char('x');
    EXPECT_EQ(m.row, 3);
    EXPECT_EQ(m.col, 81);
    m.write_char('y');
    EXPECT_EQ(m.row, 4);
    EXPECT_EQ(m.col, 2);
    EXPECT_EQ(m.cells[3][0], 'y');

    m.row = 7;
    m.col = 81;
    m.line_end();
    EXPECT_EQ(m.row, 8);
    EXPECT_EQ(m.col, 1);
}

// A line end on row 24, or on row 25, scrolls rows 1-24 up by one; row 25 keeps its content.
TEST(Console, LineEndAtTheWindowBottomScrolls) {
    for (int from_row : {24, 25}) {
        Console m = filled();
        const Console before = m;
        m.row = from_row;
        m.col = 30;
        m.line_end();
        EXPECT_EQ(m.row, 24);
        EXPECT_EQ(m.col, 1);
        for (int r = 1; r <= 23; ++r) EXPECT_EQ(m.cells[r - 1], before.cells[r]) << r;
        EXPECT_EQ(row_text(m, 24), std::string(80, ' '));
        EXPECT_EQ(m.cells[24], before.cells[24]);
        EXPECT_EQ(m.pending.scrolls, 1);
    }
    // A glyph past the end of row 24 scrolls the same way before it is written.
    Console m = filled();
    m.row = 24;
    m.col = 81;
    m.write_char('Z');
    EXPECT_EQ(row_text(m, 24), "Z" + std::string(79, ' '));
    EXPECT_EQ(m.col, 2);
    EXPECT_EQ(m.pending.scrolls, 1);
}

TEST(Console, LineEndAboveTheBottomBlanksNothing) {
    Console m = filled();
    const Console before = m;
    m.row = 10;
    m.col = 40;
    m.line_end();
    EXPECT_EQ(m.row, 11);
    EXPECT_EQ(m.col, 1);
    EXPECT_EQ(m.cells, before.cells);
}

// Code 12, like clear_screen, blanks all 25 rows (or shows the function-key line on row 25)
// and homes the cursor; the screen learns of it, and scrolls before it no longer count.
TEST(Console, BlankingWithAndWithoutTheFunctionKeyLine) {
    const std::string keys = "1       2       3       4       5       6       7       8       "
                             "9       10      ";
    for (bool fkeys : {false, true}) {
        Console m = filled();
        m.fkey_line = fkeys;
        m.row = 20;
        m.col = 20;
        m.line_end();
        m.row = 24;
        m.line_end();
        m.write_char(12);
        for (int r = 1; r <= 24; ++r) EXPECT_EQ(row_text(m, r), std::string(80, ' ')) << r;
        EXPECT_EQ(row_text(m, 25), fkeys ? keys : std::string(80, ' '));
        EXPECT_EQ(m.row, 1);
        EXPECT_EQ(m.col, 1);
        EXPECT_TRUE(m.pending.cleared);
        EXPECT_EQ(m.pending.scrolls, 0);
    }
}

TEST(Console, FunctionKeyLineOnAndOff) {
    Console m = filled();
    m.row = 10;
    m.col = 7;
    m.set_fkey_line(true);
    EXPECT_EQ(row_text(m, 25).substr(0, 10), "1       2 ");
    EXPECT_EQ(row_text(m, 25).substr(72), "10      ");
    m.set_fkey_line(false);
    EXPECT_EQ(row_text(m, 25), std::string(80, ' '));
    EXPECT_EQ(m.row, 10);
    EXPECT_EQ(m.col, 7);
    EXPECT_EQ(m.cells[23], filled().cells[23]);
}

} // namespace
