// The whole dialogue on fake terminal parts and a real save file in a temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "app/dialogue.hpp"
#include "console/console_model.hpp"
#include "mksave_lib.hpp"
#include "save/catalogue.hpp"
#include "support/temp_dir.hpp"
#include "support/world.hpp"

namespace {

// A listing line or picker cell: the number form, a blank, the 20-character name field.
std::string cell(int n, std::string name) {
    // resize pads a short name and cuts a long one, so a cell is 24 characters wide for a
    // one-digit number, 25 for two digits and 26 for three. Expected rows add blanks by hand to
    // make up the difference.
    name.resize(20, ' ');
    return (n < 0 ? "-" : " ") + std::to_string(n) + "  " + name;
}

class Dialogue : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so every test starts from this same file. Index 0
    // here is slot 1 in the dialogue: three entries, the last with code 0. Slot 2 is full with 16,
    // slot 3 has two entries and a leftover byte behind them, and slot 4 is left at its defaults.
    void SetUp() override {
        path_ = dir_.file("save.gsv");
        std::array<mksave::SlotSpec, mksave::Slots> slots{};
        slots[0].entries = {17, 145, 0};
        slots[1].entries = std::vector<std::uint8_t>(16, 20);
        slots[2].entries = {1, 2};
        slots[2].stale = {99};
        image_ = mksave::make_save_image(slots, 7);
        ASSERT_TRUE(mksave::write_save_file(path_, image_));
    }

    // Runs the program from its start with `keys` as the terminal's input.
    int run(support::World& w, const std::string& keys) {
        // The whole script is queued before the program starts, so keys must hold every answer up
        // to the one that ends the dialogue.
        w.input.push(keys);
        return w.run_to_end([] { app::run(); });
    }
    std::vector<std::uint8_t> file() const { return mksave::read_save_file(path_); }

    support::TempDir dir_;
    std::string path_;
    std::vector<std::uint8_t> image_;
};

TEST_F(Dialogue, ScriptedAddWritesTheEntryAndLogsEachAnswer) {
    support::World w(false);
    // One line per question: file, slot, menu, picker, item code, menu. The "d" only leaves the
    // picker; the item is then chosen by its code.
    EXPECT_EQ(run(w, path_ + "\n1\na\nd\n17\nq\n"), 0);
    auto after = file();
    auto inv = mksave::inventory_of(after, 1);
    EXPECT_EQ(inv.count, 4);
    // Code 0 counts as an entry, not as an end mark, so the new 17 lands behind it as the fourth.
    EXPECT_EQ(inv.codes, (std::vector<std::uint8_t>{17, 145, 0, 17}));
    EXPECT_TRUE(mksave::slot_consistent(after, 1));
    for (int slot = 2; slot <= 4; ++slot) EXPECT_TRUE(mksave::slot_consistent(after, slot));

    const std::string& out = w.terminal.out;
    EXPECT_NE(out.find("Filename ? " + path_ + "\n"), std::string::npos);
    // Code 145 is 17 + 128 and lists under the same name as 17. Code 0 has no name, and its line
    // stops after the number and one blank instead of being padded like a cell.
    EXPECT_NE(out.find("Which saved game ? 1\nCurrent Inventory\n\n" + cell(1, "monomate") + "\n" +
                       cell(2, "monomate") + "\n 3 \n\nAdd item/Change item/Quit ? a\n"),
              std::string::npos);
    EXPECT_NE(out.find("Add what item? 17\nCurrent Inventory\n"), std::string::npos);
    EXPECT_NE(out.find(cell(4, "monomate") + "\n\nAdd item/Change item/Quit ? q\n"),
              std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "q\n"); // "q" ends without a word more
}

TEST_F(Dialogue, ScriptedChangeReplacesTheEntryInBothCopies) {
    support::World w(false);
    // "n" and "p" page forward and back before "d" leaves the picker. Replacing 145 by 20 lowers
    // the sum by 125, and the count stays at 3.
    EXPECT_EQ(run(w, path_ + "\n1\nc\n2\nn\np\nd\n20\nq\n"), 0);
    auto after = file();
    EXPECT_EQ(mksave::inventory_of(after, 1).codes, (std::vector<std::uint8_t>{17, 20, 0}));
    EXPECT_TRUE(mksave::slot_consistent(after, 1));
    EXPECT_NE(w.terminal.out.find(cell(2, "antidote") + "\n"), std::string::npos);
}

TEST_F(Dialogue, AddOverAStaleEntryKeepsTheSumRight) {
    support::World w(false);
    // The third entry goes where the leftover 99 lies, so the sum has to lose 99 as well as gain
    // 5. Counting that byte as 0 would leave the sum 99 too high.
    EXPECT_EQ(run(w, path_ + "\n3\na\nd\n5\nq\n"), 0);
    auto after = file();
    EXPECT_EQ(mksave::inventory_of(after, 3).codes, (std::vector<std::uint8_t>{1, 2, 5}));
    EXPECT_TRUE(mksave::slot_consistent(after, 3));
}

TEST_F(Dialogue, RefusedAnswersAskAgainAndWriteNothing) {
    support::World w(false);
    // slot 0 and 5, a full pack, an item code beyond a byte, an entry beyond 16
    EXPECT_EQ(run(w, path_ + "\n0\n5\n2\na\nc\n17\n3\nd\n300\n-1\n21\nQ\nq\n"), 0);
    const std::string& out = w.terminal.out;
    EXPECT_NE(out.find("Which saved game ? 0\nthere are 4 slots duh\nWhich saved game ? 5\n"
                       "there are 4 slots duh\nWhich saved game ? 2\n"),
              std::string::npos);
    // The full pack is noticed at the menu, before the picker: the next answer, "c", is already
    // read by the menu question.
    EXPECT_NE(out.find("Add item/Change item/Quit ? a\nerror: pack is full\n"
                       "Add item/Change item/Quit ? c\n"),
              std::string::npos);
    EXPECT_NE(out.find("Change which item(1-16) ? 17\nentries go from 1 to 16\n"
                       "Change which item(1-16) ? 3\n"),
              std::string::npos);
    EXPECT_NE(out.find("Replace with what item ? 300\nitem codes go from 0 to 255\n"
                       "Replace with what item ? -1\nitem codes go from 0 to 255\n"),
              std::string::npos);
    auto after = file();
    // Only the accepted 21 reaches the file. Entry 3 as typed is codes[2].
    EXPECT_EQ(mksave::inventory_of(after, 2).codes[2], 21);
    EXPECT_TRUE(mksave::slot_consistent(after, 2));
    // A capital "Q" is not taken for "q"; the menu asks again without an error line.
    EXPECT_NE(out.find("Add item/Change item/Quit ? Q\nAdd item/Change item/Quit ? q\n"),
              std::string::npos);
}

// Another program fills the pack while the item is being chosen: the add writes nothing and
// says why, under the redrawn inventory.
TEST_F(Dialogue, APackFilledMeanwhileRefusesTheAdd) {
    // Runs the callback once, as the fourth line end is handed over: file, slot, "a", then the
    // picker's "d". By then the menu has let the add through, but the item code is still to be
    // asked for.
    struct FillingInput : plat::fake::FakeInput {
        std::function<void()> after_the_picker;
        int lines = 0;
        plat::ReadResult read_byte(int timeout_ms) override {
            plat::ReadResult r = FakeInput::read_byte(timeout_ms);
            if (r.status == plat::ReadStatus::Byte && r.byte == '\n' && ++lines == 4)
                after_the_picker();
            return r;
        }
    };
    support::World w(false);
    FillingInput input;
    support::KeysFrom keys(input);
    std::array<mksave::SlotSpec, mksave::Slots> full{};
    full[0].entries = std::vector<std::uint8_t>(16, 9);
    const auto filled = mksave::make_save_image(full, 8);
    // A failed ASSERT inside the lambda leaves only the lambda; the dialogue would still run on.
    input.after_the_picker = [&] { ASSERT_TRUE(mksave::write_save_file(path_, filled)); };

    // The keys go into this input instead of w.input, which is why the fixture's run() is not
    // used.
    input.push(path_ + "\n1\na\nd\n17\nq\n");
    EXPECT_EQ(w.run_to_end([] { app::run(); }), 0);
    // Comparing the whole file shows a write to any slot, not just to the one being edited.
    EXPECT_EQ(file(), filled);
    EXPECT_NE(w.terminal.out.find("Add what item? 17\nCurrent Inventory\n"), std::string::npos);
    EXPECT_NE(w.terminal.out.find(cell(16, "letter") + "\n\nerror: pack is full\n"
                                                       "Add item/Change item/Quit ? q\n"),
              std::string::npos);
}

TEST_F(Dialogue, QuitAtTheFileQuestionOpensNothing) {
    support::World w(false);
    // Blanks around the answer are ignored, so this is the quit answer and not a file name.
    EXPECT_EQ(run(w, "  q  \n"), 0);
    EXPECT_TRUE(w.files.of(plat::fake::FaultyFiles::Op::Open).empty());
}

TEST_F(Dialogue, InventoryScreenOnTheTerminal) {
    support::World w(true);
    // On the terminal an answer ends with a carriage return, where the scripted input uses a line
    // feed.
    EXPECT_EQ(run(w, path_ + "\r1\rx\rq\r"), 0);
    EXPECT_EQ(w.trimmed_row(1), "Current Inventory");
    EXPECT_EQ(w.trimmed_row(2), "");
    EXPECT_EQ(w.row(3).substr(0, 25), cell(1, "monomate") + " ");
    EXPECT_EQ(w.row(4).substr(0, 25), cell(2, "monomate") + " ");
    EXPECT_EQ(w.trimmed_row(5), " 3");
    EXPECT_EQ(w.trimmed_row(6), "");
    EXPECT_EQ(w.trimmed_row(7), "Add item/Change item/Quit ? x");
    EXPECT_EQ(w.trimmed_row(8), "Add item/Change item/Quit ? q");
    EXPECT_FALSE(w.terminal.raw);
}

TEST(Picker, FirstPageAndAReaskedAnswer) {
    support::World w(true);
    save::fill_catalogue();
    // The "d" overwrites the first of the six refused letters and leaves the other five on the
    // row.
    w.input.push("zzzzzz\rd\r");
    app::pick_item();
    // The cells start at columns 1, 26 and 52, hence one blank after the first cell but two after
    // the second.
    EXPECT_EQ(w.row(1).substr(0, 75),
              cell(1, "small key") + " " + cell(2, "dynamite") + "  " + cell(3, "key tube"));
    EXPECT_EQ(w.row(22).substr(0, 76),
              cell(64, "sandals") + cell(65, "boots") + " " + cell(66, "knifeboots"));
    // Asked again from column 1 of row 23, over what the refused answer left there.
    EXPECT_EQ(w.trimmed_row(23), "Next/Done ? dzzzzz");
    EXPECT_EQ(w.trimmed_row(24), "");
}

TEST(Picker, SecondPageAndBack) {
    support::World w(true);
    save::fill_catalogue();
    w.input.push("n\rx\rd\r");
    app::pick_item();
    // The first page holds 22 rows of three, items 1 to 66. The second starts at 67 and needs 21
    // rows to reach 129, so its question stands one row higher, on row 22.
    EXPECT_EQ(w.row(1).substr(0, 25), cell(67, "longboots"));
    // 127's field runs into column 26, where 128's cell starts; 128 and 129 have empty names.
    EXPECT_EQ(w.row(21).substr(0, 77),
              cell(127, "H").substr(0, 25) + cell(128, "") + cell(129, ""));
    EXPECT_EQ(w.trimmed_row(22), "Previous/Done ? d");

    // A new call starts on the first page again, whatever page the last one ended on.
    w.input.push("n\rp\rd\r");
    app::pick_item();
    EXPECT_EQ(w.row(1).substr(0, 24), cell(1, "small key"));
    EXPECT_EQ(w.trimmed_row(23), "Next/Done ? d");
}

} // namespace
