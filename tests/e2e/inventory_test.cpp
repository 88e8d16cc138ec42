// Choosing a save and a slot, and the inventory screen with its command prompt, on a
// terminal and through redirected streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"

namespace e2e {
namespace {

const std::string SaveName = "inv.gsv";
// The closing blank counts: the prompt is 28 characters long, so the cursor waits in column 29,
// and in column 30 once a one-letter answer has been echoed.
const std::string CommandPrompt = "Add item/Change item/Quit ? ";
const std::string SlotPrompt = "Which saved game ? ";

// Slot 1: names, empty entries and the marker bit; slot 2: a full pack; slot 3: a count
// above 16; slot 4: empty.
const std::vector<std::uint8_t> Mixed = {17, 0, 128, 145, 255};
// Sixteen codes, one per regular entry of a slot. The names expected for them stand in the same
// order in full_listing().
const std::vector<std::uint8_t> Full = {86, 87, 88, 89, 90, 91, 92,  93,
                                        94, 95, 96, 97, 98, 99, 100, 1};
// The bytes that slot 3 holds where entries 17-20 would be.
const std::vector<std::uint8_t> BeyondSixteen = {1, 129, 0, 200};

// Builds the image in two steps: the slots from their specs, then slot 3 patched by hand, because
// its count of 20 reaches past the sixteen codes that Full supplies.
std::vector<std::uint8_t> sample_image() {
    std::array<mksave::SlotSpec, mksave::Slots> slots{mksave::holding(Mixed), mksave::holding(Full),
                                                      mksave::holding(Full, 20),
                                                      mksave::holding({})};
    auto image = mksave::make_save_image(slots, 7);
    for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
        for (std::size_t i = 0; i < BeyondSixteen.size(); ++i)
            image[mksave::entry_position(3, 17 + static_cast<int>(i), copy) - 1] = BeyondSixteen[i];
        // Must follow the byte patches of the same copy, since the sum is computed from the image
        // as it stands. Stored earlier, it would not match entries 17-20.
        mksave::set_stored_sum(image, 3, copy, mksave::computed_sum(image, 3, copy));
    }
    return image;
}

// A listing line as the screen and a log show it: the number's print form, a blank and the
// 20-character name; a number alone for an entry without a name.
std::string listing_line(int k, std::string_view name) {
    // The leading blank is the place of the sign and the trailing one belongs to the number. Entry
    // 1 with "monomate" gives " 1 ", one more blank and the name filled to 20, 24 characters
    // together; entry 2 without a name gives just " 2 ".
    std::string line = " " + std::to_string(k) + " ";
    if (name.empty()) return line;
    std::string field(name);
    field.resize(20, ' ');
    return line + " " + field;
}

// The name is a view, so the text behind it must outlive the struct; the callers here pass string
// literals.
struct Listed {
    int k;
    std::string_view name;
};

std::vector<std::string> listing_of(const std::vector<Listed>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(listing_line(e.k, e.name));
    return out;
}

// The names pair up with the bytes of Mixed: 17 and 145 (17 + 128) give the same name, 0 and 128
// give none, and 255 gives "H". A change to Mixed needs the same change here.
const std::vector<std::string> MixedListing =
    listing_of({{1, "monomate"}, {2, ""}, {3, ""}, {4, "monomate"}, {5, "H"}});

std::vector<std::string> full_listing() {
    static const char* names[] = {"knife",       "dagger",      "scalpel",     "steel bar",
                                  "boomerang",   "slasher",     "sword",       "whip",
                                  "ceram sword", "ceram knife", "ceram bar",   "lasr slasher",
                                  "lasr sword",  "lasr bar",    "laser knife", "small key"};
    std::vector<std::string> out;
    for (int k = 1; k <= 16; ++k) out.push_back(listing_line(k, names[k - 1]));
    return out;
}

// Follows the bytes of BeyondSixteen: 1 and 129 (1 + 128) both read "small key", 0 has no name and
// 200 reads "crbnemel".
std::vector<std::string> beyond_sixteen_listing() {
    auto out = full_listing();
    for (const auto& line :
         listing_of({{17, "small key"}, {18, "small key"}, {19, ""}, {20, "crbnemel"}}))
        out.push_back(line);
    return out;
}

// Fills a line to the full screen width for comparison with an untrimmed row, so that stray
// characters behind the text are noticed too.
std::string pad80(std::string s) {
    s.resize(80, ' ');
    return s;
}

// Waits for the question on the row, with the cursor right behind its "? ".
::testing::AssertionResult asks(PtySession& s, int row, const std::string& question) {
    // The text is compared without its trailing blank, while the column still counts it: "Filename
    // ? " has 11 characters, so "Filename ?" is looked for with the cursor in column 12.
    std::string shown = question.substr(0, question.find_last_not_of(' ') + 1);
    return awaits_answer(s, row, shown, static_cast<int>(question.size()) + 1);
}

// The file question's row: below the banner, the one-name listing, an empty row and
// "Q to quit".
constexpr int FileRow = 9;

// Starts each test with the sample save as the one file in a fresh folder and the program waiting
// at the file question. The helpers then lead to the inventory and out again.
class InventoryScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The save has to exist before the program starts, because the listing above the file
        // question shows it and FileRow counts that line.
        ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), sample_image()));
        original_ = dir_.read(SaveName);
        s_ = start_in_pty(Veroedit, dir_);
        ASSERT_TRUE(asks(*s_, FileRow, "Filename ? "));
    }
    // Opens the save at the given slot; the inventory screen is then up.
    void open_slot(int slot, int prompt_row) {
        // Enter is sent as a carriage return, as a terminal key would be; the redirected tests end
        // their answers with a newline instead. Waiting for each question before answering keeps
        // the steps in order.
        s_->send(SaveName + "\r");
        ASSERT_TRUE(asks(*s_, FileRow + 1, SlotPrompt));
        s_->send(std::to_string(slot) + "\r");
        ASSERT_TRUE(asks(*s_, prompt_row, CommandPrompt));
    }
    // The screen as the inventory shows it, from row 1 to the command prompt.
    void expect_inventory(const std::vector<std::string>& listing) {
        EXPECT_EQ(s_->row(1), "Current Inventory");
        EXPECT_EQ(s_->row(2), "");
        int r = 3;
        for (const auto& line : listing) {
            // Compared over the whole width, so the blanks that fill the name field and anything
            // left behind them matter.
            EXPECT_EQ(s_->row_raw(r), pad80(line)) << "row " << r;
            ++r;
        }
        EXPECT_EQ(s_->row(r), "") << "row " << r;
        // Just the prompt's own length is compared, so this also holds after an answer has been
        // typed behind it.
        EXPECT_EQ(s_->row_raw(r + 1).substr(0, CommandPrompt.size()), CommandPrompt);
    }
    // For sessions that changed nothing: besides the save's bytes, it checks that no second file
    // was left in the folder. A test that edits has to quit by itself.
    void quit_and_check_unchanged() {
        s_->send("q\r");
        EXPECT_TRUE(ended_cleanly(*s_));
        EXPECT_EQ(dir_.read(SaveName), original_) << "q writes nothing";
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{SaveName}));
    }

    TempDir dir_;
    std::string original_;
    // Declared last and so destroyed first: the session is gone before the folder it runs in.
    std::unique_ptr<PtySession> s_;
};

TEST_F(InventoryScreen, AsksForASlotUntilOneToFourThenListsIt) {
    s_->send(SaveName + "\r");
    ASSERT_TRUE(asks(*s_, FileRow + 1, SlotPrompt));
    int row = FileRow + 1;
    // The values just outside 1-4 and a negative one. A wrong answer uses two rows, its own and
    // the message's, so the question moves from row 10 to 12, 14 and 16.
    for (const char* wrong : {"0", "5", "-1"}) {
        s_->send(std::string(wrong) + "\r");
        ASSERT_TRUE(asks(*s_, row + 2, SlotPrompt)) << "after " << wrong;
        EXPECT_EQ(s_->row(row), SlotPrompt + wrong);
        EXPECT_EQ(s_->row(row + 1), "there are 4 slots duh");
        row += 2;
    }
    // Asked again below, the screen not cleared.
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(s_->row(r), BannerRows[r - 1]) << "row " << r;
    EXPECT_EQ(s_->row(6), SaveName);
    EXPECT_EQ(s_->row(FileRow), "Filename ? " + SaveName);

    s_->send("1\r");
    // Two heading rows, the listing from row 3 and an empty row come first: with five entries the
    // listing ends on row 7 and the prompt stands on row 9.
    const int prompt = 3 + static_cast<int>(MixedListing.size()) + 1;
    ASSERT_TRUE(asks(*s_, prompt, CommandPrompt));
    expect_inventory(MixedListing);
    // The slot questions stood on rows 10 to 16, so leftovers of them would show here if the
    // screen were not cleared for the inventory.
    for (int r = prompt + 1; r <= s_->rows(); ++r) EXPECT_EQ(s_->row(r), "") << "row " << r;

    // Only the lower-case letters are commands; anything else asks again on the next row,
    // the listing staying above.
    int at = prompt;
    // "add" begins with a valid letter and is still refused, so the whole answer counts. No
    // message is printed, hence one row per try, from row 9 down to 13.
    for (const char* other : {"x", "Q", "A", "add"}) {
        s_->send(std::string(other) + "\r");
        ASSERT_TRUE(asks(*s_, at + 1, CommandPrompt)) << "after " << other;
        EXPECT_EQ(s_->row(at), CommandPrompt + other);
        ++at;
    }
    expect_inventory(MixedListing);
    quit_and_check_unchanged();
}

struct PackCase {
    const char* name;
    int slot;
    std::vector<std::string> listing;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's contents.
void PrintTo(const PackCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class PackFull : public InventoryScreen, public ::testing::WithParamInterface<PackCase> {};

// A count above 16 is listed in full, and refuses an add like a full pack.
TEST_P(PackFull, RefusesAnAddWithoutARedraw) {
    const PackCase& c = GetParam();
    // Row 20 for sixteen entries and row 24, the bottom row, for twenty. The two cases thus cover
    // a refusal without and with scrolling.
    const int prompt = 3 + static_cast<int>(c.listing.size()) + 1;
    open_slot(c.slot, prompt);
    expect_inventory(c.listing);
    std::vector<std::string> before = s_->screen();

    int row = prompt; // where the answer "a" stands
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The answer echoed first: the prompt may stand on the same row again afterwards.
        s_->send("a");
        // Column 30 is right behind the echoed letter: 28 characters of prompt, then "a".
        ASSERT_TRUE(awaits_answer(*s_, row, CommandPrompt + "a", 30));
        s_->send("\r");
        // Two rows more: past the text window's bottom row, the rows above move up.
        int next = std::min(row + 2, 24);
        // With sixteen entries the prompt goes from row 20 to 22 and then 24, and nothing scrolls.
        // With twenty it starts on row 24, so row + 2 is 26, next stays 24 and two rows are lost
        // at the top per attempt.
        int scrolled = row + 2 - next;
        ASSERT_TRUE(asks(*s_, next, CommandPrompt)) << "attempt " << attempt;
        EXPECT_EQ(s_->row(next - 1), "error: pack is full");
        EXPECT_EQ(s_->row(next - 2), CommandPrompt + "a");
        // Nothing redrawn: what was above is still there (moved up by the scrolling).
        std::vector<std::string> now = s_->screen();
        // Starts at the first old row that is still visible: after scrolling by two, old row 3 is
        // compared with the present row 1.
        for (int r = 1 + scrolled; r < prompt; ++r)
            EXPECT_EQ(now[r - 1 - scrolled], before[r - 1])
                << "row " << r << " attempt " << attempt;
        // The next attempt is compared with this screen, so its scrolling is counted from here and
        // not from the start.
        before = now;
        row = next;
        // Read while the program still runs, so a write made by the refused add itself would be
        // seen before quitting.
        EXPECT_EQ(dir_.read(SaveName), original_);
    }
    quit_and_check_unchanged();
}

INSTANTIATE_TEST_SUITE_P(, PackFull,
                         ::testing::Values(PackCase{"Sixteen", 2, full_listing()},
                                           PackCase{"CountTwenty", 3, beyond_sixteen_listing()}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(InventoryScreen, ChangesAnEntryOfAFullPack) {
    // Row 20 is 3 + 16 + 1, as for any slot that lists sixteen entries.
    open_slot(2, 20);
    s_->send("c\r");
    ASSERT_TRUE(asks(*s_, 21, "Change which item(1-16) ? "));
    s_->send("16\r");
    ASSERT_TRUE(asks(*s_, 23, "Next/Done ? "));
    s_->send("d\r");
    ASSERT_TRUE(asks(*s_, 1, "Replace with what item ? "));
    s_->send("17\r");
    ASSERT_TRUE(asks(*s_, 20, CommandPrompt));
    std::vector<std::string> listing = full_listing();
    // Index 15 is entry 16. Code 17 shows as "monomate", as it does in slot 1.
    listing[15] = listing_line(16, "monomate");
    expect_inventory(listing);

    // The file is read before quitting: the change must already be in it when the command prompt
    // is back.
    auto image = mksave::read_save_file(dir_.file(SaveName));
    EXPECT_EQ(mksave::byte_at(image, mksave::entry_position(2, 16)), 17);
    EXPECT_TRUE(mksave::slot_consistent(image, 2));
    s_->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s_));
}

TEST(NewSave, IsCreatedEmptyAndShowsNoEntries) {
    TempDir dir;
    auto s = start_in_pty(Veroedit, dir);
    // Looks at whichever row holds the cursor, because FileRow assumes a listing of one name and
    // this folder is empty.
    ASSERT_TRUE(eventually(*s, "the file question", [](const PtySession& p) {
        return p.cursor().visible && p.row(p.cursor().row) == "Filename ?";
    }));
    s->send("new.gsv\r");
    ASSERT_TRUE(eventually(*s, "the slot question", [](const PtySession& p) {
        return p.cursor().visible && p.row(p.cursor().row) == "Which saved game ?";
    }));
    EXPECT_TRUE(dir.exists("new.gsv")) << "created when opened";
    s->send("4\r");
    // The formula for the prompt's row with no entries: 3 + 0 + 1. The empty row that follows a
    // listing is then row 3.
    ASSERT_TRUE(asks(*s, 4, CommandPrompt));
    EXPECT_EQ(s->row(1), "Current Inventory");
    EXPECT_EQ(s->row(2), "");
    EXPECT_EQ(s->row(3), "");
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new.gsv"}));
    // Opening creates a file of zero bytes, and showing a slot and quitting add nothing to it.
    EXPECT_EQ(dir.read("new.gsv"), "");
}

struct OpenFailure {
    const char* name;
    const char* answer;
    const char* message;
};
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

const std::string FolderSave = "dir.gsv"; // a folder that the listing shows like a save

// The location of a failure: four and four upper-case hexadecimal digits.
bool is_address(std::string_view a) {
    // The length check comes first, so a[4] is within the text. Something like "01AF:2B3C" passes;
    // lower-case digits do not.
    if (a.size() != 9 || a[4] != ':') return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i != 4 && !((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F'))) return false;
    return true;
}

class CannotOpen : public ::testing::TestWithParam<OpenFailure> {
  protected:
    // Both cases need the folder: one tries to open it, and for the other it is the single listed
    // name that puts the file question on FileRow.
    void SetUp() override { std::filesystem::create_directory(dir_.file(FolderSave)); }
    // The name list covers the top folder, where a new "nosuch" would also appear; the second
    // check looks inside the listed folder.
    void expect_nothing_created() {
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{FolderSave}));
        EXPECT_TRUE(std::filesystem::is_empty(dir_.file(FolderSave)));
    }
    TempDir dir_;
};

TEST_P(CannotOpen, ReportsAndWaitsForAKey) {
    const OpenFailure& c = GetParam();
    auto s = start_in_pty(Veroedit, dir_);
    ASSERT_TRUE(asks(*s, FileRow, "Filename ? "));
    EXPECT_EQ(s->row(6), FolderSave);
    EXPECT_EQ(s->row(7), "");
    EXPECT_EQ(s->row(8), "Q to quit");
    s->send(std::string(c.answer) + "\r");
    const std::string head = std::string(c.message) + " in module TARN     at address ";
    // The key wait is the last line printed, so once it shows, the report two rows above it can be
    // read.
    ASSERT_TRUE(eventually(*s, "the report and the key wait", [&](const PtySession& p) {
        return p.row(FileRow + 4) == "Hit any key to return to system";
    }));
    EXPECT_EQ(s->row(FileRow), std::string("Filename ? ") + c.answer);
    EXPECT_EQ(s->row(FileRow + 1), "");
    std::string report = s->row(FileRow + 2);
    EXPECT_EQ(report.substr(0, head.size()), head);
    // The length is tested first because substr throws when its start lies past the end of a
    // shorter report.
    EXPECT_TRUE(report.size() == head.size() + 9 && is_address(report.substr(head.size())))
        << report;
    EXPECT_EQ(s->row(FileRow + 3), "");
    // An empty status means the program is still running, so it really waits for the key that is
    // sent next.
    EXPECT_FALSE(s->status()) << "ended before a key";

    ASSERT_TRUE(press_until_exit(*s, " "));
    EXPECT_EQ(s->row(FileRow + 2), report) << "the report stays";
    EXPECT_TRUE(ended_cleanly(*s));
    expect_nothing_created();
}

// Redirected, the report ends the log, without the key wait.
TEST_P(CannotOpen, EndsTheLogWithTheReport) {
    const OpenFailure& c = GetParam();
    // The "1" is an answer too many: it stays unused, as the log has to end with the report.
    RunResult r = run_veroedit_redirected(dir_, std::string(c.answer) + "\n1\n");
    // A failed open still ends with exit code 0, so the report is the only sign of it checked
    // here.
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    const std::string asked = "\nQ to quit\nFilename ? " + std::string(c.answer) + "\n";
    const std::string head = "\n" + std::string(c.message) + " in module TARN     at address ";
    std::size_t at = r.out.find(asked);
    ASSERT_NE(at, std::string::npos) << r;
    std::string rest = r.out.substr(at + asked.size());
    // Nine characters of address and the newline. The exact size rules out any text after the
    // report, such as the key wait, and makes the substr calls below valid.
    ASSERT_EQ(rest.size(), head.size() + 10) << r;
    EXPECT_EQ(rest.substr(0, head.size()), head);
    EXPECT_TRUE(is_address(rest.substr(head.size(), 9))) << rest;
    EXPECT_EQ(rest.back(), '\n');
    expect_nothing_created();
}

INSTANTIATE_TEST_SUITE_P(
    , CannotOpen,
    ::testing::Values(OpenFailure{"AFolder", "dir.gsv", "Path/File access error"},
                      OpenFailure{"AMissingFolder", "nosuch/x.gsv", "Path not found"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Redirected: each question with its answer, the listing lines with their trailing blanks.
struct LogCase {
    const char* name;
    std::string input;    // after the file name
    std::string expected; // the log from the slot question on
};
// Keeps the long input and log texts out of the test's printed parameter.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

std::string lines(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

const std::string InventoryHead = "Current Inventory\n\n";
const std::string BannerLog = "Quillfin software 1998\nhttp://www.quillfin.example/\n\n"
                              "This utility will edit Vero's inventory\n\n";

class RedirectedInventory : public ::testing::TestWithParam<LogCase> {};

TEST_P(RedirectedInventory, LogsTheSession) {
    const LogCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), sample_image()));
    const std::string original = dir.read(SaveName);
    RunResult r = run_veroedit_redirected(dir, SaveName + "\n" + c.input);
    EXPECT_EQ(r.status, (ExitStatus{true, 0})) << r;
    // The whole log is compared, from the banner on. The answers in it come from the program, as
    // no terminal is there to echo them.
    EXPECT_EQ(r.out,
              BannerLog + SaveName + "\n\nQ to quit\nFilename ? " + SaveName + "\n" + c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read(SaveName), original);
}

// An empty answer is tried here as a wrong slot too. After a refused command or add, the expected
// log goes straight on with the prompt, without a second listing; the empty slot leaves just the
// blank line between heading and prompt.
INSTANTIATE_TEST_SUITE_P(
    , RedirectedInventory,
    ::testing::Values(
        LogCase{"WrongSlotsFirst", "0\n5\n-1\n\n1\nx\nQ\nq\n",
                SlotPrompt + "0\nthere are 4 slots duh\n" + SlotPrompt +
                    "5\nthere are 4 slots duh\n" + SlotPrompt + "-1\nthere are 4 slots duh\n" +
                    SlotPrompt + "\nthere are 4 slots duh\n" + SlotPrompt + "1\n" + InventoryHead +
                    lines(MixedListing) + "\n" + CommandPrompt + "x\n" + CommandPrompt + "Q\n" +
                    CommandPrompt + "q\n"},
        LogCase{"FullPack", "2\na\nq\n",
                SlotPrompt + "2\n" + InventoryHead + lines(full_listing()) + "\n" + CommandPrompt +
                    "a\nerror: pack is full\n" + CommandPrompt + "q\n"},
        LogCase{"CountTwenty", "3\na\nq\n",
                SlotPrompt + "3\n" + InventoryHead + lines(beyond_sixteen_listing()) + "\n" +
                    CommandPrompt + "a\nerror: pack is full\n" + CommandPrompt + "q\n"},
        LogCase{"EmptySlot", "4\nq\n",
                SlotPrompt + "4\n" + InventoryHead + "\n" + CommandPrompt + "q\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace e2e
