#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vterm.h>

#include "console/command_output.hpp"
#include "console/console_model.hpp"
#include "platform/cp437.hpp"
#include "platform/vt/renderer.hpp"
#include "support/emulator.hpp"

namespace {

using con::Console;
using con::CursorShape;
using plat::VtRenderer;

// Row r of the model, columns 1..cols, as the terminal should show it.
std::string model_row(const Console& m, int r, int cols) {
    std::string s;
    for (int c = 1; c <= cols; ++c) {
        std::uint8_t code = m.cells[r - 1][c - 1];
        s += plat::cp437_glyph(code == 0 ? ' ' : code);
    }
    return s;
}

// The terminal shows the model: the part of the screen that fits, blanks around it, and the
// cursor where and as the model has it. A window smaller than 80x24 gives its bottom row to
// a notice, cut to its width.
void expect_shows(const support::Emulator& vt, const Console& m, plat::TermSize size,
                  const std::string& context, bool check_cursor = true) {
    bool small = size.rows < con::WindowRows || size.cols < con::Cols;
    int rows = std::min(small ? size.rows - 1 : size.rows, con::Rows);
    int cols = std::min(size.cols, con::Cols);
    for (int r = 1; r <= vt.rows(); ++r) {
        std::string want;
        if (r <= rows) {
            want = model_row(m, r, cols);
        } else if (small && r == size.rows) {
            want = plat::small_window_notice(size.rows, size.cols); // its text: the test below
        }
        want.append(static_cast<std::size_t>(vt.cols()) - (r <= rows ? cols : want.size()), ' ');
        ASSERT_EQ(vt.row_raw(r), want) << context << ", row " << r;
    }
    if (!check_cursor) return;
    ASSERT_EQ(vt.cursor().visible, m.cursor_visible) << context;
    if (!m.cursor_visible) return;
    EXPECT_EQ(vt.cursor().row, std::min(m.row, rows)) << context;
    EXPECT_EQ(vt.cursor().col, std::min(m.col, cols)) << context;
    EXPECT_EQ(vt.cursor().shape, m.shape == CursorShape::Block ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                               : VTERM_PROP_CURSORSHAPE_UNDERLINE)
        << context;
}

// Random work on the model, of the kinds the dialogue does: texts of every code, line ends
// that scroll, control codes, blankings, cursor moves, the function-key line.
class Script {
  public:
    explicit Script(unsigned seed) : rng_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    void step(Console& m) {
        int k = pick(0, 99);
        if (k < 35) {
            int n = pick(1, 120);
            for (int i = 0; i < n; ++i) {
                int kind = pick(0, 9);
                std::uint8_t c = kind < 6   ? static_cast<std::uint8_t>(pick(32, 126))
                                 : kind < 8 ? static_cast<std::uint8_t>(pick(128, 255))
                                 : kind < 9 ? static_cast<std::uint8_t>(pick(0, 31))
                                            : std::uint8_t{127};
                m.write_char(c);
            }
        } else if (k < 47) {
            int n = pick(0, 4) == 0 ? pick(20, 30) : pick(1, 3);
            for (int i = 0; i < n; ++i) m.line_end();
        } else if (k < 57) {
            static constexpr std::uint8_t Controls[] = {7, 9, 10, 11, 13, 28, 29, 30, 31};
            m.write_char(Controls[pick(0, std::size(Controls) - 1)]);
        } else if (k < 60) {
            m.blank_all();
        } else if (k < 70) {
            m.row = pick(1, con::Rows);
            m.col = pick(1, con::Cols);
        } else if (k < 76) {
            m.cursor_visible = !m.cursor_visible;
        } else if (k < 79) {
            m.shape = m.shape == CursorShape::Block ? CursorShape::Underline : CursorShape::Block;
        } else if (k < 81) {
            m.set_fkey_line(pick(0, 1) == 1);
        } else if (k < 90) {
            m.cells[pick(0, con::Rows - 1)][pick(0, con::Cols - 1)] =
                static_cast<std::uint8_t>(pick(0, 255));
        } else {
            // a row end reached exactly, then more text: the past-the-end column
            m.col = pick(70, 80);
            while (m.col <= con::Cols) m.write_char('#');
            if (pick(0, 1)) m.write_char('+');
        }
    }

  private:
    std::mt19937 rng_;
};

struct OracleCase {
    const char* name;
    plat::TermSize term; // the emulator's size
    plat::TermSize size; // the size the renderer is told
};

void PrintTo(const OracleCase& c, std::ostream* os) {
    *os << c.name;
}

class VtRendererOracle : public testing::TestWithParam<OracleCase> {};

// Whatever the model went through, the bytes of the updates make a real terminal show it.
TEST_P(VtRendererOracle, TerminalShowsTheModel) {
    const OracleCase& tc = GetParam();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        support::Emulator vt(tc.term.rows, tc.term.cols);
        Console m;
        VtRenderer renderer;
        Script script(seed);
        for (int i = 0; i < 600; ++i) {
            int steps = script.pick(1, 6);
            for (int s = 0; s < steps; ++s) script.step(m);
            if (script.pick(0, 99) == 0) renderer.invalidate();
            vt.feed(renderer.update(m, tc.size));
            std::string context = std::string(tc.name) + " seed " + std::to_string(seed) +
                                  " update " + std::to_string(i);
            // Told a smaller size than it has, the terminal's cursor goes on past the last
            // column the renderer knows of.
            bool exact = tc.term.rows == tc.size.rows && tc.term.cols == tc.size.cols;
            expect_shows(vt, m, tc.size, context, exact);
            if (HasFatalFailure()) return;
            EXPECT_FALSE(m.pending.cleared || m.pending.scrolls || m.pending.bells) << context;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, VtRendererOracle,
                         testing::Values(OracleCase{"80x25", {25, 80}, {25, 80}},
                                         OracleCase{"80x24", {24, 80}, {24, 80}},
                                         OracleCase{"100x30", {30, 100}, {30, 100}},
                                         OracleCase{"60x20", {20, 60}, {20, 60}},
                                         // the notice cut to a narrow window's width
                                         OracleCase{"30x10", {10, 30}, {10, 30}},
                                         // told 60x20 on a larger screen: nothing outside
                                         OracleCase{"60x20 inside 100x30", {30, 100}, {20, 60}}),
                         [](const auto& param_info) {
                             std::string n = param_info.param.name;
                             std::replace_if(
                                 n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

// Bytes written around the renderer (the failure report, the stop key's "*Break*") land
// where the model's cursor stands once place_cursor has run, past the end of a row included,
// so that the model fed with the same bytes still equals the terminal.
TEST(VtRenderer, PlacedCursorTakesRawBytesLikeTheModel) {
    for (plat::TermSize size : {plat::TermSize{25, 80}, plat::TermSize{24, 80}}) {
        support::Emulator vt(size.rows, size.cols);
        Console m;
        VtRenderer renderer;
        Script script(7);
        for (int i = 0; i < 400; ++i) {
            script.step(m);
            vt.feed(renderer.update(m, size));
            // On row 25 a line end scrolls the model's window but not a terminal's region.
            if (m.row > con::WindowRows) continue;
            std::string context = std::to_string(size.rows) + " rows, step " + std::to_string(i);
            vt.feed(renderer.place_cursor(m, size));
            std::string raw = script.pick(0, 1) ? "\r\nReport line\r\n" : "*Break*";
            vt.feed(raw);
            con::CommandOutputInterpreter interpreter;
            interpreter.feed(m, raw);
            m.clear_pending();
            renderer.adopt(m);
            expect_shows(vt, m, size, context, false);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(VtRenderer, FirstUpdateResetsClearsAndSetsTheScrollRegion) {
    struct Case {
        plat::TermSize size;
        std::string start;
    } cases[] = {
        {{25, 80}, "\x1b[0m\x1b[1;24r\x1b[H\x1b[2J"},
        {{24, 80}, "\x1b[0m\x1b[1;24r\x1b[H\x1b[2J"},
        {{20, 80}, "\x1b[0m\x1b[H\x1b[2J"},
    };
    for (const auto& tc : cases) {
        Console m;
        VtRenderer renderer;
        std::string bytes = renderer.update(m, tc.size);
        EXPECT_EQ(bytes.substr(0, tc.start.size()), tc.start) << tc.size.rows;
    }
}

TEST(VtRenderer, SizeChangeRedrawsAllAndDropsRegionIfTooShort) {
    Console m;
    VtRenderer renderer;
    for (char c : std::string("hello")) m.write_char(static_cast<std::uint8_t>(c));
    renderer.update(m, {25, 80});
    std::string bytes = renderer.update(m, {20, 80});
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[r\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(bytes.find("hello"), std::string::npos);
}

TEST(VtRenderer, NoChangeSendsNothing) {
    for (bool visible : {false, true}) {
        Console m;
        VtRenderer renderer;
        for (char c : std::string("File name? ")) m.write_char(static_cast<std::uint8_t>(c));
        m.cursor_visible = visible;
        renderer.update(m, {25, 80});
        EXPECT_EQ(renderer.update(m, {25, 80}), "") << visible;
    }
}

TEST(VtRenderer, OneCellChangeIsOneMoveAndTheGlyph) {
    Console m;
    m.blank_all();
    VtRenderer renderer;
    renderer.update(m, {25, 80});
    m.cells[9][39] = 'X';
    EXPECT_EQ(renderer.update(m, {25, 80}), "\x1b[10;40HX");
    // two columns further on: writing the unchanged cell between is shorter than a move
    m.cells[9][41] = 0x03; // a heart, three bytes of UTF-8
    std::string bytes = renderer.update(m, {25, 80});
    EXPECT_EQ(bytes, std::string(" ") + std::string(plat::cp437_glyph(0x03)));
}

TEST(VtRenderer, ScrollUsesLineFeedsInTheRegion) {
    Console m;
    m.blank_all();
    for (int r = 1; r <= con::WindowRows; ++r) {
        m.row = r;
        m.col = 1;
        for (int c = 0; c < con::Cols; ++c)
            m.write_char(static_cast<std::uint8_t>('A' + (r + c) % 26));
    }
    m.set_fkey_line(true);
    support::Emulator vt(25, 80);
    VtRenderer renderer;
    vt.feed(renderer.update(m, {25, 80}));
    m.row = con::WindowRows;
    m.line_end();
    m.line_end();
    for (char c : std::string("next")) m.write_char(static_cast<std::uint8_t>(c));
    std::string bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    expect_shows(vt, m, {25, 80}, "after two scrolls");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
    EXPECT_LT(bytes.size(), 20u) << "rows were redrawn instead of scrolled";
}

TEST(VtRenderer, BlankedAndReprintedScreenSendsOnlyTheDifference) {
    Console m;
    VtRenderer renderer;
    auto print_screen = [&](const std::string& changed) {
        m.blank_all();
        for (int r = 1; r <= 16; ++r) {
            std::string line = " " + std::to_string(r) + "  item name of row " + std::to_string(r);
            if (r == 5) line = changed;
            for (char c : line) m.write_char(static_cast<std::uint8_t>(c));
            m.line_end();
        }
    };
    print_screen(" 5  Monomate");
    support::Emulator vt(25, 80);
    vt.feed(renderer.update(m, {25, 80}));
    print_screen(" 5  Dimate");
    std::string bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    expect_shows(vt, m, {25, 80}, "reprinted");
    EXPECT_LT(bytes.size(), 20u);
    // A blanking that leaves little on the screen is sent as one erase.
    m.blank_all();
    bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    expect_shows(vt, m, {25, 80}, "blanked");
    EXPECT_EQ(bytes, "\x1b[2J");
}

TEST(VtRenderer, BellsAndCursorSequencesOnlyWhenTheyChange) {
    Console m;
    VtRenderer renderer;
    support::Emulator vt(25, 80);
    vt.feed(renderer.update(m, {25, 80}));
    m.pending.bells = 3;
    std::string bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    EXPECT_EQ(bytes, "\a\a\a");
    EXPECT_EQ(vt.bells(), 3);

    m.row = 5;
    m.col = 81; // past the end of the row: shown in column 80
    m.cursor_visible = true;
    bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    EXPECT_EQ(bytes, "\x1b[5;80H\x1b[3 q\x1b[?25h");
    expect_shows(vt, m, {25, 80}, "underline");

    m.col = 10;
    m.shape = CursorShape::Block;
    bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    EXPECT_EQ(bytes.find("?25h"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[1 q"), std::string::npos);
    expect_shows(vt, m, {25, 80}, "block");

    m.cursor_visible = false;
    bytes = renderer.update(m, {25, 80});
    vt.feed(bytes);
    EXPECT_EQ(bytes, "\x1b[?25l");
    EXPECT_FALSE(vt.cursor().visible);
}

TEST(VtRenderer, FinalSequencePutsTheTerminalBack) {
    struct Case {
        int row, col;
        plat::TermSize size;
        std::string cup;
    } cases[] = {
        {1, 1, {25, 80}, "\x1b[H"},
        {10, 81, {25, 80}, "\x1b[10;80H"},
        {25, 1, {24, 80}, "\x1b[24H"},
        {12, 70, {20, 60}, "\x1b[12;60H"},
    };
    for (const auto& tc : cases) {
        Console m;
        m.row = tc.row;
        m.col = tc.col;
        VtRenderer renderer;
        renderer.update(m, tc.size);
        EXPECT_EQ(renderer.final_sequence(m, tc.size),
                  "\x1b[r\x1b[0m" + tc.cup + "\x1b[0 q\x1b[?25h")
            << tc.row << "," << tc.col;
    }

    // On a terminal: cursor visible in the default shape where the model's stands, and the
    // scroll region gone, so that a line feed on the last row scrolls the whole screen.
    Console m;
    VtRenderer renderer;
    support::Emulator vt(25, 80);
    m.set_fkey_line(true);
    m.cursor_visible = true;
    m.row = 7;
    m.col = 3;
    vt.feed(renderer.update(m, {25, 80}));
    m.cursor_visible = false;
    vt.feed(renderer.update(m, {25, 80}));
    vt.feed(renderer.final_sequence(m, {25, 80}));
    EXPECT_TRUE(vt.cursor().visible);
    EXPECT_EQ(vt.cursor().shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(vt.cursor().row, 7);
    EXPECT_EQ(vt.cursor().col, 3);
    vt.feed("\x1b[25H\n");
    EXPECT_EQ(vt.row_raw(24).substr(0, 2), "1 ");
}

TEST(VtRenderer, ResetSequenceShowsTheCursorWhereItIs) {
    Console m;
    VtRenderer renderer;
    support::Emulator vt(25, 80);
    m.set_fkey_line(true);
    m.cursor_visible = true;
    m.shape = CursorShape::Block;
    m.row = 9;
    m.col = 4;
    vt.feed(renderer.update(m, {25, 80}));
    m.cursor_visible = false;
    vt.feed(renderer.update(m, {25, 80}));
    vt.feed(VtRenderer::reset_sequence());
    EXPECT_TRUE(vt.cursor().visible);
    EXPECT_EQ(vt.cursor().row, 9);
    EXPECT_EQ(vt.cursor().col, 4);
    EXPECT_EQ(vt.cursor().shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    vt.feed("\x1b[25H\n");
    EXPECT_EQ(vt.row_raw(24).substr(0, 2), "1 ") << "the scroll region is still set";
}

// However narrow the window, the notice shows its true size: the longest form that fits.
TEST(SmallWindowNotice, TheTrueSizeInEveryWidth) {
    const std::pair<plat::TermSize, std::string> cases[] = {
        {{15, 60}, "veroedit needs a window of 80x24; this one is 60x15"},
        {{10, 79}, "veroedit needs a window of 80x24; this one is 79x10"},
        {{10, 50}, "80x24 needed, 50x10"},
        {{10, 30}, "80x24 needed, 30x10"},
        {{3, 12}, "12x3"},
        {{1, 3}, "3x1"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(plat::small_window_notice(size.rows, size.cols), text) << size.cols;
}

} // namespace
