// A whole add and a whole change, from the command prompt to the bytes in the file: on a
// terminal, through redirected standard input and output, and as a script typed into a
// terminal's program through a pipe or a file.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "support/typical_save.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;

const std::string SaveName = "typ.gsv";
const std::string CommandPrompt = "Add item/Change item/Quit ? ";

using support::typical_save;

Image with(Image image, std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    for (auto [position, value] : bytes) image[position - 1] = value;
    return image;
}

// Adding 17: the sum goes up by 18 to (0, 1, 12), the count to 4, and the fourth entry is
// 17, each in both copies.
const Image AfterAdd = with(typical_save(), {{79, 4},
                                             {8271, 4},
                                             {87, 17},
                                             {8279, 17},
                                             {1851, 0},
                                             {1853, 1},
                                             {1855, 12},
                                             {10043, 0},
                                             {10045, 1},
                                             {10047, 12}});
// Then entry 2 from 100 to 20: the sum goes down by 80 to (0, 0, 188).
const Image AfterChange = with(AfterAdd, {{83, 20},
                                          {8275, 20},
                                          {1851, 0},
                                          {1853, 0},
                                          {1855, 188},
                                          {10043, 0},
                                          {10045, 0},
                                          {10047, 188}});

std::string listing_line(int k, std::string name) {
    name.resize(20, ' ');
    return " " + std::to_string(k) + "  " + name;
}

const std::vector<std::string> Before = {
    listing_line(1, "laser knife"), listing_line(2, "laser knife"), listing_line(3, "fibervest")};
const std::vector<std::string> Added = {listing_line(1, "laser knife"),
                                        listing_line(2, "laser knife"),
                                        listing_line(3, "fibervest"), listing_line(4, "monomate")};
const std::vector<std::string> Changed = {listing_line(1, "laser knife"),
                                          listing_line(2, "antidote"), listing_line(3, "fibervest"),
                                          listing_line(4, "monomate")};

// The answers of the session, refused ones included: the code and entry questions ask
// again after a one-line message and write nothing for a refused answer.
const std::vector<std::string> Answers = {SaveName, "1",  "a", "d", "256", "-1",  "17", "c",
                                          "0",      "17", "2", "n", "d",   "300", "20", "q"};

std::string script_of(const std::vector<std::string>& answers) {
    std::string out;
    for (const auto& a : answers) out += a + "\n";
    return out;
}

class TypicalEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        Image image = typical_save();
        ASSERT_TRUE(mksave::slot_consistent(image, 1));
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), image));
    }
    Image file() const { return mksave::read_save_file(dir_.file(SaveName)); }
    TempDir dir_;
};

#define EXPECT_FILE(want) EXPECT_EQ(image_differences(want, file()), "none")

::testing::AssertionResult asks(PtySession& s, int row, const std::string& question) {
    std::string shown = question.substr(0, question.find_last_not_of(' ') + 1);
    return awaits_answer(s, row, shown, static_cast<int>(question.size()) + 1);
}

void expect_inventory(const PtySession& s, const std::vector<std::string>& listing) {
    EXPECT_EQ(s.row(1), "Current Inventory");
    EXPECT_EQ(s.row(2), "");
    for (std::size_t i = 0; i < listing.size(); ++i) {
        int r = 3 + static_cast<int>(i);
        std::string line = listing[i];
        line.resize(80, ' ');
        EXPECT_EQ(s.row_raw(r), line) << "row " << r;
    }
    EXPECT_EQ(s.row(3 + static_cast<int>(listing.size())), "");
}

// A refused answer on the row, its message below, the question again below that.
void refuse(PtySession& s, int row, const std::string& question, const std::string& answer,
            const std::string& message) {
    s.send(answer + "\r");
    ASSERT_TRUE(asks(s, row + 2, question)) << "after " << answer;
    EXPECT_EQ(s.row(row), question + answer);
    EXPECT_EQ(s.row(row + 1), message);
}

const std::string CodeRange = "item codes go from 0 to 255";
const std::string EntryRange = "entries go from 1 to 16";

TEST_F(TypicalEdit, OnTheTerminal) {
    auto s = start_in_pty(Veroedit, dir_);
    ASSERT_TRUE(asks(*s, 9, "Filename ? "));
    s->send(SaveName + "\r");
    ASSERT_TRUE(asks(*s, 10, "Which saved game ? "));
    s->send("1\r");
    ASSERT_TRUE(asks(*s, 7, CommandPrompt));
    expect_inventory(*s, Before);

    // The add.
    s->send("a\r");
    ASSERT_TRUE(asks(*s, 23, "Next/Done ? "));
    s->send("d\r");
    ASSERT_TRUE(asks(*s, 1, "Add what item? "));
    for (int r = 2; r <= s->rows(); ++r) EXPECT_EQ(s->row(r), "") << "row " << r;
    refuse(*s, 1, "Add what item? ", "256", CodeRange);
    refuse(*s, 3, "Add what item? ", "-1", CodeRange);
    EXPECT_FILE(typical_save());
    s->send("17\r");
    ASSERT_TRUE(asks(*s, 8, CommandPrompt));
    expect_inventory(*s, Added);
    EXPECT_FILE(AfterAdd);

    // The change: the entry asked below the command prompt, then the picker, then the code.
    s->send("c\r");
    ASSERT_TRUE(asks(*s, 9, "Change which item(1-16) ? "));
    refuse(*s, 9, "Change which item(1-16) ? ", "0", EntryRange);
    refuse(*s, 11, "Change which item(1-16) ? ", "17", EntryRange);
    EXPECT_EQ(s->row(8), CommandPrompt + "c");
    s->send("2\r");
    ASSERT_TRUE(asks(*s, 23, "Next/Done ? "));
    s->send("n\r");
    ASSERT_TRUE(asks(*s, 22, "Previous/Done ? "));
    s->send("d\r");
    ASSERT_TRUE(asks(*s, 1, "Replace with what item ? "));
    refuse(*s, 1, "Replace with what item ? ", "300", CodeRange);
    EXPECT_FILE(AfterAdd);
    s->send("20\r");
    ASSERT_TRUE(asks(*s, 8, CommandPrompt));
    expect_inventory(*s, Changed);
    EXPECT_FILE(AfterChange);
    EXPECT_TRUE(mksave::slot_consistent(file(), 1));

    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
    EXPECT_FILE(AfterChange);
}

// Walks through a log, fragment by fragment.
class LogReader {
  public:
    explicit LogReader(std::string log) : log_(std::move(log)) {}
    ::testing::AssertionResult next(const std::string& fragment) {
        if (log_.compare(at_, fragment.size(), fragment) != 0)
            return ::testing::AssertionFailure()
                   << "at byte " << at_ << " expected \"" << fragment << "\", found \""
                   << log_.substr(at_, fragment.size() + 40) << "\"";
        at_ += fragment.size();
        return ::testing::AssertionSuccess();
    }
    // A picker page: one line to a cell, the number's print form, a blank, the name (code 0
    // characters send nothing, so the empty names of 128 and 129 leave the line short).
    ::testing::AssertionResult page(int first, int last) {
        for (int n = first; n <= last; ++n) {
            std::size_t end = log_.find('\n', at_);
            if (end == std::string::npos) return ::testing::AssertionFailure() << "log ends";
            std::string line = log_.substr(at_, end - at_);
            std::string head = " " + std::to_string(n) + "  ";
            std::size_t length = n <= 127 ? head.size() + 20 : head.size();
            if (line.compare(0, head.size(), head) != 0 || line.size() != length)
                return ::testing::AssertionFailure()
                       << "picker line " << n << " reads \"" << line << "\"";
            at_ = end + 1;
        }
        return ::testing::AssertionSuccess();
    }
    bool at_end() const { return at_ == log_.size(); }

  private:
    std::string log_;
    std::size_t at_ = 0;
};

std::string inventory_log(const std::vector<std::string>& listing) {
    std::string out = "Current Inventory\n\n";
    for (const auto& line : listing) out += line + "\n";
    return out + "\n";
}

TEST_F(TypicalEdit, ThroughRedirectedInputAndOutput) {
    RunResult r = run_veroedit_redirected(dir_, script_of(Answers));
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(r.err, "");
    const std::string& log = r.out;
    std::size_t start = log.find("\nQ to quit\n");
    ASSERT_NE(start, std::string::npos) << r;
    LogReader in(log.substr(start));
    ASSERT_TRUE(in.next("\nQ to quit\nFilename ? " + SaveName + "\nWhich saved game ? 1\n"));
    ASSERT_TRUE(in.next(inventory_log(Before) + CommandPrompt + "a\n"));
    ASSERT_TRUE(in.page(1, 66));
    ASSERT_TRUE(in.next("Next/Done ? d\n"));
    ASSERT_TRUE(in.next("Add what item? 256\n" + CodeRange + "\nAdd what item? -1\n" + CodeRange +
                        "\nAdd what item? 17\n"));
    ASSERT_TRUE(in.next(inventory_log(Added) + CommandPrompt + "c\n"));
    ASSERT_TRUE(in.next("Change which item(1-16) ? 0\n" + EntryRange +
                        "\nChange which item(1-16) ? 17\n" + EntryRange +
                        "\nChange which item(1-16) ? 2\n"));
    ASSERT_TRUE(in.page(1, 66));
    ASSERT_TRUE(in.next("Next/Done ? n\n"));
    ASSERT_TRUE(in.page(67, 129));
    ASSERT_TRUE(in.next("Previous/Done ? d\n"));
    ASSERT_TRUE(
        in.next("Replace with what item ? 300\n" + CodeRange + "\nReplace with what item ? 20\n"));
    ASSERT_TRUE(in.next(inventory_log(Changed) + CommandPrompt + "q\n"));
    EXPECT_TRUE(in.at_end()) << r;
    EXPECT_FILE(AfterChange);
    EXPECT_TRUE(mksave::slot_consistent(file(), 1));
}

// Standard input a pipe or a file, standard output the terminal: the screen reads like a
// typed session, each answer behind its question.
class ScriptOnATerminal : public TypicalEdit, public ::testing::WithParamInterface<StdinFrom> {
  protected:
    std::unique_ptr<PtySession> start(const std::string& input) {
        PtyOptions o;
        o.child.argv = {Veroedit};
        o.child.cwd = dir_.path();
        o.stdin_from = GetParam();
        o.stdin_bytes = input;
        return std::make_unique<PtySession>(o);
    }
};

TEST_P(ScriptOnATerminal, ShowsTheAnswersBehindTheQuestions) {
    const bool pipe = GetParam() == StdinFrom::Pipe;
    // Through a pipe the answers come one at a time, so each screen can be looked at.
    auto s = start(pipe ? "" : script_of(Answers));
    if (pipe) {
        ASSERT_TRUE(asks(*s, 9, "Filename ? "));
        s->send_stdin(SaveName + "\n");
        ASSERT_TRUE(asks(*s, 10, "Which saved game ? "));
        EXPECT_EQ(s->row(9), "Filename ? " + SaveName);
        s->send_stdin("1\n");
        ASSERT_TRUE(asks(*s, 7, CommandPrompt));
        expect_inventory(*s, Before);
        s->send_stdin("a\nd\n256\n");
        ASSERT_TRUE(asks(*s, 3, "Add what item? "));
        EXPECT_EQ(s->row(1), "Add what item? 256");
        EXPECT_EQ(s->row(2), CodeRange);
        s->send_stdin(script_of({Answers.begin() + 5, Answers.end()}));
        s->close_stdin();
    }
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    expect_inventory(*s, Changed);
    EXPECT_EQ(s->row(8), CommandPrompt + "q");
    for (int r = 9; r <= s->rows(); ++r) EXPECT_EQ(s->row(r), "") << "row " << r;
    EXPECT_EQ(s->output().find("Hit any key"), std::string::npos);
    EXPECT_TRUE(ended_cleanly(*s));
    EXPECT_FILE(AfterChange);
}

// Input that ends before the session does: the report on the screen, no key wait.
TEST_P(ScriptOnATerminal, ReportsTheEndOfTheInput) {
    auto s = start(SaveName + "\n1\na\nd\n");
    if (GetParam() == StdinFrom::Pipe) s->close_stdin();
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->row(1), "Add what item?");
    EXPECT_EQ(s->row(2).rfind("Input past end of file in module TARN     at address ", 0), 0u)
        << s->dump();
    EXPECT_EQ(s->row(3), "");
    EXPECT_EQ(s->output().find("Hit any key"), std::string::npos);
    EXPECT_TRUE(ended_cleanly(*s));
    EXPECT_FILE(typical_save());
}

INSTANTIATE_TEST_SUITE_P(, ScriptOnATerminal, ::testing::Values(StdinFrom::Pipe, StdinFrom::File),
                         [](const auto& tp) {
                             return tp.param == StdinFrom::Pipe ? "Pipe" : "File";
                         });

} // namespace
} // namespace e2e
