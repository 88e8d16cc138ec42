// The item picker's two pages and its page dialogue on a terminal, at 80x25 and 80x24.
#include <gtest/gtest.h>

#include <utility>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

const std::string PageOnePrompt = "Next/Done ? ";
const std::string PageTwoPrompt = "Previous/Done ? ";
constexpr int PageOnePromptRow = 23, PageTwoPromptRow = 22;
constexpr int Columns[] = {1, 26, 52};

struct Cell {
    int number;
    std::string_view name; // empty: a name of 20 empty cells
};

// A row of three cells, each the number's print form, a blank and the 20-character name.
std::string picker_row(const Cell (&cells)[3]) {
    std::string row(80, ' ');
    for (int c = 0; c < 3; ++c) {
        std::string cell =
            " " + std::to_string(cells[c].number) + "  " + std::string(cells[c].name);
        row.replace(Columns[c] - 1, cell.size(), cell);
    }
    return row;
}

struct Expected {
    int row;
    std::string text;
};

const Expected PageOneRows[] = {
    {1, picker_row({{1, "small key"}, {2, "dynamite"}, {3, "key tube"}})},
    {6, picker_row({{16, "hidapipe"}, {17, "monomate"}, {18, "dimate"}})},
    {22, picker_row({{64, "sandals"}, {65, "boots"}, {66, "knifeboots"}})},
};
const Expected PageTwoRows[] = {
    {1, picker_row({{67, "longboots"}, {68, "hirzaboots"}, {69, "shuneboots"}})},
    {20, picker_row({{124, "teim"}, {125, "visiphone"}, {126, "T"}})},
    {21, picker_row({{127, "H"}, {128, ""}, {129, ""}})},
};

// Every row of a page holds its three numbers where the columns start, and nothing in the
// blank that separates a cell from the next column.
void expect_page(const PtySession& s, int first, int rows, const Expected (&spot)[3]) {
    for (int r = 1; r <= rows; ++r) {
        std::string raw = s.row_raw(r);
        for (int c = 0; c < 3; ++c) {
            std::string number = " " + std::to_string(first + 3 * (r - 1) + c) + " ";
            EXPECT_EQ(raw.substr(Columns[c] - 1, number.size()), number) << "row " << r;
            if (c > 0) {
                EXPECT_EQ(raw[Columns[c] - 2], ' ') << "row " << r;
            }
        }
    }
    for (const auto& e : spot) EXPECT_EQ(s.row_raw(e.row), e.text) << "row " << e.row;
    for (int r = rows + 2; r <= s.rows(); ++r) EXPECT_EQ(s.row(r), "") << "row " << r;
}

// Waits for the page's prompt with the cursor behind it and `left` (what earlier answers
// left on the row) after it.
::testing::AssertionResult prompts(PtySession& s, int row, const std::string& prompt,
                                   const std::string& left = "") {
    std::string shown = prompt + left;
    shown.erase(shown.find_last_not_of(' ') + 1);
    return awaits_answer(s, row, shown, static_cast<int>(prompt.size()) + 1);
}

class ItemPicker : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        std::array<mksave::SlotSpec, mksave::Slots> slots{mksave::holding({17, 20}),
                                                          mksave::holding({}), mksave::holding({}),
                                                          mksave::holding({})};
        ASSERT_TRUE(
            mksave::write_save_file(dir_.file("pick.gsv"), mksave::make_save_image(slots, 3)));
        s_ = start_in_pty(Veroedit, dir_, GetParam());
        ASSERT_TRUE(awaits_answer(*s_, 9, "Filename ?", 12));
        s_->send("pick.gsv\r");
        ASSERT_TRUE(awaits_answer(*s_, 10, "Which saved game ?", 20));
        s_->send("1\r");
        ASSERT_TRUE(awaits_answer(*s_, 6, "Add item/Change item/Quit ?", 29));
    }
    // Types the answer and waits for its echo, then ends it.
    void answer(const std::string& text, int row, const std::string& prompt) {
        s_->send(text);
        ASSERT_TRUE(eventually(*s_, "the answer " + text + " typed", [&](const PtySession& p) {
            CursorState c = p.cursor();
            return c.visible &&
                   c.row == row + (static_cast<int>(prompt.size() + text.size()) / 80) &&
                   c.col == static_cast<int>(prompt.size() + text.size()) % 80 + 1;
        }));
        s_->send("\r");
    }

    TempDir dir_;
    std::unique_ptr<PtySession> s_;
};

TEST_P(ItemPicker, PagesThroughTheCatalogueUntilDone) {
    s_->send("a\r");
    ASSERT_TRUE(prompts(*s_, PageOnePromptRow, PageOnePrompt));
    expect_page(*s_, 1, 22, PageOneRows);
    const std::vector<std::string> page_one = s_->screen();

    // Anything but "n" and "d" asks again from the start of the prompt row, over what the
    // row held: the rest of a longer earlier answer stays.
    const struct {
        const char* answer;
        const char* left; // on the row behind the prompt afterwards
    } others[] = {{"xyz", "xyz"}, {"p", "pyz"}, {"N", "Nyz"}, {"D", "Dyz"}};
    for (const auto& o : others) {
        answer(o.answer, PageOnePromptRow, PageOnePrompt);
        ASSERT_TRUE(prompts(*s_, PageOnePromptRow, PageOnePrompt, o.left))
            << "after \"" << o.answer << "\"";
        for (int r = 1; r < PageOnePromptRow; ++r)
            EXPECT_EQ(s_->row(r), page_one[r - 1]) << "row " << r;
        EXPECT_EQ(s_->row(PageOnePromptRow + 1), "");
    }

    answer("n", PageOnePromptRow, PageOnePrompt);
    ASSERT_TRUE(prompts(*s_, PageTwoPromptRow, PageTwoPrompt));
    expect_page(*s_, 67, 21, PageTwoRows);
    const std::vector<std::string> page_two = s_->screen();
    for (const auto& o : {std::pair{"n", "n"}, std::pair{"xx", "xx"}}) {
        answer(o.first, PageTwoPromptRow, PageTwoPrompt);
        ASSERT_TRUE(prompts(*s_, PageTwoPromptRow, PageTwoPrompt, o.second));
        for (int r = 1; r < PageTwoPromptRow; ++r)
            EXPECT_EQ(s_->row(r), page_two[r - 1]) << "row " << r;
    }

    // Back to page 1, drawn afresh.
    answer("p", PageTwoPromptRow, PageTwoPrompt);
    ASSERT_TRUE(prompts(*s_, PageOnePromptRow, PageOnePrompt));
    EXPECT_EQ(s_->screen(), page_one);

    // An answer that runs onto row 24 scrolls the page up by its line end; the prompt
    // still comes back on its own row, over the answer's second row.
    const std::string long_answer(70, 'y');
    answer(long_answer, PageOnePromptRow, PageOnePrompt);
    ASSERT_TRUE(prompts(*s_, PageOnePromptRow, PageOnePrompt));
    EXPECT_EQ(s_->row(PageOnePromptRow - 1), PageOnePrompt + std::string(68, 'y'));
    for (int r = 1; r < PageOnePromptRow - 1; ++r)
        EXPECT_EQ(s_->row(r), page_one[r]) << "row " << r;

    answer("n", PageOnePromptRow, PageOnePrompt);
    ASSERT_TRUE(prompts(*s_, PageTwoPromptRow, PageTwoPrompt));
    EXPECT_EQ(s_->screen(), page_two);
    answer("d", PageTwoPromptRow, PageTwoPrompt);
    ASSERT_TRUE(awaits_answer(*s_, 1, "Add what item?", 16));
    for (int r = 2; r <= s_->rows(); ++r) EXPECT_EQ(s_->row(r), "") << "row " << r;

    // The picker itself wrote nothing.
    s_->send(key::CtrlC);
    ASSERT_TRUE(press_until_exit(*s_, " "));
    EXPECT_TRUE(ended_cleanly(*s_));
    auto image = mksave::read_save_file(dir_.file("pick.gsv"));
    EXPECT_EQ(mksave::inventory_of(image, 1).codes, (std::vector<std::uint8_t>{17, 20}));
    EXPECT_TRUE(mksave::slot_consistent(image, 1));
}

// "d" on page 1 goes straight on, to the change's code question here.
TEST_P(ItemPicker, DoneOnTheFirstPageGoesOn) {
    s_->send("c\r");
    ASSERT_TRUE(awaits_answer(*s_, 7, "Change which item(1-16) ?", 27));
    s_->send("2\r");
    ASSERT_TRUE(prompts(*s_, PageOnePromptRow, PageOnePrompt));
    expect_page(*s_, 1, 22, PageOneRows);
    answer("d", PageOnePromptRow, PageOnePrompt);
    ASSERT_TRUE(awaits_answer(*s_, 1, "Replace with what item ?", 26));
    for (int r = 2; r <= s_->rows(); ++r) EXPECT_EQ(s_->row(r), "") << "row " << r;
    s_->send(key::CtrlC);
    ASSERT_TRUE(press_until_exit(*s_, " "));
    EXPECT_TRUE(ended_cleanly(*s_));
}

INSTANTIATE_TEST_SUITE_P(, ItemPicker, ::testing::Values(25, 24),
                         [](const auto& tp) { return "80x" + std::to_string(tp.param); });

} // namespace
} // namespace e2e
