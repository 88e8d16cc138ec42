// Typing, editing, refusing and breaking off the answer to the file question on a terminal.
#include <gtest/gtest.h>

#include <vterm.h>

#include "e2e_support.hpp"

namespace e2e {
namespace {

// These carry libvterm's numbering because the steps compare them with CursorState::shape; in the
// editing steps a block goes with insert mode and an underline with overwriting.
constexpr int Block = VTERM_PROP_CURSORSHAPE_BLOCK;
constexpr int Underline = VTERM_PROP_CURSORSHAPE_UNDERLINE;

// One save, so the listing takes one row and the file question stands on row 9.
constexpr int QuestionRow = 9;

// Each test starts with the program already waiting at the file question, in a fresh folder
// holding one save.
class FileQuestion : public ::testing::Test {
  protected:
    void SetUp() override {
        RunResult made = make_save(Mksave, dir_, "save1.gsv");
        ASSERT_EQ(made.status, (ExitStatus{true, 0})) << made;
        s_ = start_in_pty(Veroedit, dir_);
        // "Filename ?" fills columns 1 to 10 and a blank column 11, so an empty answer has the
        // cursor in column 12.
        ASSERT_TRUE(awaits_answer(*s_, QuestionRow, "Filename ?", 12));
    }
    // Nothing was opened or created.
    void expect_folder_untouched() {
        // The exact list of names is compared, so a file created under a mistyped answer would
        // show up; contents are not compared.
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{"save1.gsv"}));
    }

    // Declared before the session, so it is destroyed after it and the program's working folder
    // outlives the program.
    TempDir dir_;
    std::unique_ptr<PtySession> s_;
};

struct EditStep {
    std::string_view keys;
    const char* row; // the question row afterwards, trailing blanks removed
    // Also reveals the trailing blanks that the row text drops: "  q " puts the cursor at 12 + 4 =
    // 16.
    int col;         // the cursor's column
    int shape;
};

// All steps run in one session and build on each other's text, cursor and insert mode, so
// inserting or reordering one changes what the later ones must expect.
TEST_F(FileQuestion, EditsTheAnswerInPlace) {
    // Each step leaves a state unlike the one before, so waiting for it means the key acted.
    const EditStep steps[] = {
        {"abx", "Filename ? abx", 15, Underline},
        {key::Left, "Filename ? abx", 14, Underline},
        {key::Backspace, "Filename ? ax", 13, Underline},
        {"c", "Filename ? ac", 14, Underline}, // overwrites the x
        {key::Home, "Filename ? ac", 12, Underline},
        {key::Ins, "Filename ? ac", 12, Block},
        {"z", "Filename ? zac", 13, Block},
        {key::End, "Filename ? zac", 15, Underline}, // moving switches insert off
        {key::CtrlLeft, "Filename ? zac", 12, Underline},
        {key::Del, "Filename ? ac", 12, Underline},
        {key::Right, "Filename ? ac", 13, Underline},
        {key::CtrlEnd, "Filename ? a", 13, Underline},
        {key::Esc, "Filename ?", 12, Underline},
        {"  q ", "Filename ?   q", 16, Underline},
    };
    for (const EditStep& step : steps) {
        s_->send(step.keys);
        // Text, column and shape are all needed: Left changes only the column and Ins only the
        // shape. Stopping at the first failure keeps later steps from running on a wrong state.
        ASSERT_TRUE(eventually(
            *s_, std::string("\"") + step.row + "\", cursor in column " + std::to_string(step.col),
            [&](const PtySession& p) {
                CursorState c = p.cursor();
                return p.row(QuestionRow) == step.row && c.row == QuestionRow &&
                       c.col == step.col && c.visible && c.shape == step.shape;
            }));
    }
    // The edited text is the answer: q with blanks around it quits.
    s_->send(key::Enter);
    EXPECT_TRUE(ended_cleanly(*s_));
    expect_folder_untouched();
}

struct RefusalCase {
    const char* name;
    const char* answer;
};
// Googletest finds this through the parameter's namespace and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAnswer : public FileQuestion, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedAnswer, AskedAgainBelow) {
    std::string answer = GetParam().answer;
    // Rows are read without trailing blanks, so " a , b " must be looked for as " a , b", its
    // leading blank kept.
    std::string shown = answer.substr(0, answer.find_last_not_of(' ') + 1);
    s_->send(answer + "\r");
    // The answer, an empty row and the message take rows 9 to 11, which puts the new question on
    // row 12.
    const int again = QuestionRow + 3;
    ASSERT_TRUE(awaits_answer(*s_, again, "?", 3));
    EXPECT_EQ(s_->row(QuestionRow), "Filename ? " + shown);
    EXPECT_EQ(s_->row(QuestionRow + 1), "");
    EXPECT_EQ(s_->row(QuestionRow + 2), "Redo from start");
    // The raw row proves the blank behind the question mark, which the trimmed row cannot show.
    EXPECT_EQ(s_->row_raw(again).substr(0, 2), "? ");

    // And again, from the bare "? ".
    s_->send(answer + "\r");
    // The same three rows further down: 12 + 3 = 15.
    ASSERT_TRUE(awaits_answer(*s_, again + 3, "?", 3));
    EXPECT_EQ(s_->row(again), "? " + shown);
    EXPECT_EQ(s_->row(again + 1), "");
    EXPECT_EQ(s_->row(again + 2), "Redo from start");

    // Quitting from the bare prompt shows that an acceptable answer still works after two
    // refusals.
    s_->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s_));
    expect_folder_untouched();
}

INSTANTIATE_TEST_SUITE_P(, RefusedAnswer,
                         ::testing::Values(RefusalCase{"TwoItems", "a,b"},
                                           RefusalCase{"TextBehindQuotes", "\"x\"y"},
                                           RefusalCase{"TwoItemsInBlanks", " a , b "}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct BreakCase {
    const char* name;
    std::string_view keys; // typed before Ctrl-C
    int col;               // where the cursor stands then
};

void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakAtTheQuestion : public FileQuestion, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakAtTheQuestion, ShowsBreakThenWaits) {
    s_->send(GetParam().keys);
    // Waiting for the text and cursor first makes sure the typed keys were handled before the
    // break arrives.
    ASSERT_TRUE(awaits_answer(*s_, QuestionRow, "Filename ? abc", GetParam().col));
    s_->send(key::CtrlC);
    // The same row is expected for both cases: with the cursor back in column 12, *Break* must
    // still follow abc and not overwrite it.
    ASSERT_TRUE(eventually(*s_, "*Break* and the key wait", [](const PtySession& p) {
        return p.row(QuestionRow) == "Filename ? abc*Break*" &&
               p.row(QuestionRow + 1) == "Hit any key to return to system";
    }));
    EXPECT_FALSE(s_->status()) << "ended before a key";
    ASSERT_TRUE(press_until_exit(*s_, "x"));
    // Read again after the exit, to show that ending left the report standing, and before
    // ended_cleanly, whose probes change the screen.
    EXPECT_EQ(s_->row(QuestionRow), "Filename ? abc*Break*");
    EXPECT_EQ(s_->row(QuestionRow + 1), "Hit any key to return to system");
    EXPECT_EQ(s_->output().find(" at address "), std::string::npos) << "a break has no location";
    EXPECT_TRUE(ended_cleanly(*s_));
    expect_folder_untouched();
}

INSTANTIATE_TEST_SUITE_P(, BreakAtTheQuestion,
                         ::testing::Values(BreakCase{"AtTheEnd", "abc", 15},
                                           BreakCase{"FromTheStart", "abc\x1b[H", 12}),
                         [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace e2e
