// The start-up screen and the file question, on a terminal and through redirected streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "e2e_support.hpp"

namespace e2e {
namespace {

const std::string BannerText = "Quillfin software 1998\nhttp://www.quillfin.example/\n\n"
                               "This utility will edit Vero's inventory\n\n";
const std::string FileQuestion = "Filename ? ";

void add_saves(const TempDir& dir, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        RunResult r = make_save(Mksave, dir, n);
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    }
}

// Files that look like saves to a careless pattern but are none.
const std::vector<std::string> NotSaves = {"notes.txt", "gsv", "old.gsv.bak", "x.gsvx"};

std::vector<std::string> words_of(const std::vector<std::string>& rows) {
    std::vector<std::string> words;
    for (const auto& row : rows) {
        std::istringstream in(row);
        for (std::string w; in >> w;) words.push_back(w);
    }
    std::sort(words.begin(), words.end());
    return words;
}

// The failure report at the end of a redirected log: the message, the module and an address
// of four and four upper-case hexadecimal digits.
bool ends_with_report(const std::string& out, const std::string& message) {
    const std::string head = "\n" + message + " in module TARN     at address ";
    const std::size_t address = 9;
    if (out.size() < head.size() + address + 1) return false;
    std::size_t at = out.size() - address - 1 - head.size();
    if (out.compare(at, head.size(), head) != 0 || out.back() != '\n') return false;
    std::string a = out.substr(at + head.size(), address);
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool hex = std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F');
        if (i == 4 ? a[i] != ':' : !hex) return false;
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The listing's rows: with saves, their names several to a row and nothing else; without,
// one line that says so.
void check_listing(const std::vector<std::string>& rows, std::vector<std::string> saves) {
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        EXPECT_FALSE(row.empty());
        EXPECT_LE(row.size(), 80u) << row;
    }
    if (saves.empty()) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(lower(rows[0]).find("gsv"), std::string::npos) << rows[0];
        return;
    }
    std::sort(saves.begin(), saves.end());
    EXPECT_EQ(words_of(rows), saves);
    if (saves.size() > 1) {
        EXPECT_LT(rows.size(), saves.size()) << "one name to a row";
    }
}

struct StartupCase {
    const char* name;
    int rows, cols;
    std::vector<std::string> saves;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> numbered_saves(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("save" + std::to_string(100 + i) + ".gsv");
    return out;
}

class StartupScreen : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupScreen, ShowsBannerAndListing) {
    const StartupCase& c = GetParam();
    TempDir dir;
    add_saves(dir, c.saves);
    for (const auto& n : NotSaves) dir.write(n, "");
    auto s = start_in_pty(Veroedit, dir, c.rows, c.cols);

    ASSERT_TRUE(eventually(*s, "the file question", [](const PtySession& p) {
        CursorState cur = p.cursor();
        return cur.visible && cur.col == 12 && p.row(cur.row) == "Filename ?";
    }));
    int f = s->cursor().row;
    ASSERT_GE(f, 9) << s->dump();
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(s->row(r), BannerRows[r - 1]) << "row " << r;
    std::vector<std::string> listing;
    for (int r = 6; r <= f - 3; ++r) listing.push_back(s->row(r));
    check_listing(listing, c.saves);
    EXPECT_EQ(s->row(f - 2), "");
    EXPECT_EQ(s->row(f - 1), "Q to quit");
    EXPECT_EQ(s->row_raw(f).substr(0, 11), FileQuestion);
    for (int r = f + 1; r <= s->rows(); ++r) EXPECT_EQ(s->row(r), "") << "row " << r;
    EXPECT_FALSE(s->alt_screen());

    s->send("q\r");
    ASSERT_TRUE(s->wait_exit()) << s->dump();
    EXPECT_EQ(s->row(f), "Filename ? q");
    EXPECT_EQ(s->row(1), BannerRows[0]) << "the last screen stays";
    EXPECT_TRUE(ended_cleanly(*s));
    EXPECT_EQ(dir.names().size(), c.saves.size() + NotSaves.size()) << "q opens nothing";
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StartupScreen,
    ::testing::Values(
        StartupCase{"FewSaves", 25, 80, {"alpha.gsv", "beta.GSV", "delta.Gsv", "gamma.gsv"}},
        StartupCase{"FewSavesOn80x24", 24, 80, {"alpha.gsv", "beta.GSV"}},
        StartupCase{"ManySaves", 25, 80, numbered_saves(14)}, StartupCase{"NoSaves", 25, 80, {}},
        StartupCase{"NoSavesOn80x24", 24, 80, {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A window smaller than the screen shows the part that fits; the whole screen appears once
// the window is large enough.
TEST(StartupScreen, RedrawsWhenTheWindowGrows) {
    TempDir dir;
    add_saves(dir, {"alpha.gsv"});
    auto s = start_in_pty(Veroedit, dir, 8, 40);
    ASSERT_TRUE(eventually(*s, "the banner in the small window", [](const PtySession& p) {
        for (int r = 1; r <= 5; ++r)
            if (p.row(r) != BannerRows[r - 1]) return false;
        return true;
    }));
    s->resize(25, 80);
    ASSERT_TRUE(awaits_answer(*s, 9, "Filename ?", 12));
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(s->row(r), BannerRows[r - 1]) << "row " << r;
    EXPECT_EQ(s->row(6), "alpha.gsv");
    EXPECT_EQ(s->row(7), "");
    EXPECT_EQ(s->row(8), "Q to quit");
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

class RedirectedStartup : public ::testing::TestWithParam<StdinFrom> {};

TEST_P(RedirectedStartup, LogsEachQuestionWithItsAnswer) {
    TempDir dir;
    add_saves(dir, {"save1.gsv"});
    RunResult r = run_veroedit_redirected(dir, "q\n", GetParam());
    EXPECT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(r.out, BannerText + "save1.gsv\n" + "\nQ to quit\nFilename ? q\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"save1.gsv"}));
}

INSTANTIATE_TEST_SUITE_P(E2e, RedirectedStartup,
                         ::testing::Values(StdinFrom::Pipe, StdinFrom::File), [](const auto& tp) {
                             return tp.param == StdinFrom::Pipe ? "Pipe" : "File";
                         });

TEST(RedirectedStartup, ListsSeveralSavesOrSaysThereAreNone) {
    for (const std::vector<std::string>& saves :
         {std::vector<std::string>{"alpha.gsv", "beta.GSV", "gamma.gsv"},
          std::vector<std::string>{}, numbered_saves(14)}) {
        TempDir dir;
        add_saves(dir, saves);
        for (const auto& n : NotSaves) dir.write(n, "");
        RunResult r = run_veroedit_redirected(dir, "q\n");
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
        const std::string tail = "\nQ to quit\nFilename ? q\n";
        ASSERT_EQ(r.out.compare(0, BannerText.size(), BannerText), 0) << r;
        ASSERT_GE(r.out.size(), BannerText.size() + tail.size()) << r;
        ASSERT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r;
        std::string middle =
            r.out.substr(BannerText.size(), r.out.size() - BannerText.size() - tail.size());
        ASSERT_FALSE(middle.empty());
        EXPECT_EQ(middle.back(), '\n');
        std::vector<std::string> rows;
        std::istringstream in(middle);
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        check_listing(rows, saves);
    }
}

// The listing shows names as they are whatever the user's ls settings, a folder named like
// a save by its name (not its contents), and no hidden file.
TEST(RedirectedStartup, ListingIgnoresTheUsersLsSettings) {
    TempDir dir;
    add_saves(dir, {"my save.gsv", "b.GSV"});
    ::mkdir(dir.file("folder.gsv").c_str(), 0755);
    dir.write("folder.gsv/inner.gsv", "");
    dir.write(".hidden.gsv", "");
    for (const auto& n : NotSaves) dir.write(n, "");
    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.env = {"QUOTING_STYLE=shell-always", "LS_COLORS=di=01;34:*.gsv=01;31",
                   "CLICOLOR_FORCE=1"};
    o.input = "q\n";
    RunResult r = run_redirected(o);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(r.out,
              BannerText + "b.GSV  folder.gsv  my save.gsv\n" + "\nQ to quit\nFilename ? q\n");
}

// The listing aligns its columns with tabs: a log holds the rows the screen shows, blank for
// blank, so that names never run together.
TEST(RedirectedStartup, TheListingsColumnsAreTheScreens) {
    TempDir dir;
    add_saves(dir, {"a.gsv", "e\"f.gsv", "my save.gsv", "x'y.gsv", "a-rather-long-save-name.gsv",
                    "b.gsv", "zz.gsv"});
    RunResult r = run_veroedit_redirected(dir, "q\n");
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    ASSERT_EQ(r.out.compare(0, BannerText.size(), BannerText), 0) << r;
    const std::size_t end = r.out.find("\nQ to quit\n", BannerText.size());
    ASSERT_NE(end, std::string::npos) << r;
    std::vector<std::string> logged;
    std::istringstream in(r.out.substr(BannerText.size(), end - BannerText.size()));
    for (std::string line; std::getline(in, line);) logged.push_back(line);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(r.out.find('\t'), std::string::npos);

    auto s = start_in_pty(Veroedit, dir);
    ASSERT_TRUE(awaits_answer(*s, 6 + static_cast<int>(logged.size()) + 2, "Filename ?", 12));
    for (std::size_t i = 0; i < logged.size(); ++i) {
        std::string row = logged[i];
        while (!row.empty() && row.back() == ' ') row.pop_back();
        EXPECT_EQ(s->row(6 + static_cast<int>(i)), row) << "listing row " << i + 1;
    }
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

// In the C locale (or with no locale at all) the program takes names as UTF-8, and the listing
// shows them so too, on the screen and in a log alike.
TEST(RedirectedStartup, TheCLocaleListsNamesAsTheProgramReadsThem) {
    TempDir dir;
    add_saves(dir, {"caf\xc3\xa9.gsv", "plain.gsv"});
    const std::vector<std::string> locales[] = {
        {}, {"LC_ALL=C"}, {"LANG=POSIX"}, {"LC_CTYPE=C", "LANG=C.UTF-8"}};
    for (const auto& env : locales) {
        SCOPED_TRACE(env.empty() ? "no locale" : env[0]);
        RunOptions o;
        o.child.argv = {Veroedit};
        o.child.cwd = dir.path();
        o.child.unset_env = {"LC_ALL", "LC_CTYPE", "LANG"};
        o.child.env = env;
        o.input = "q\n";
        RunResult r = run_redirected(o);
        ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
        EXPECT_NE(r.out.find("caf\xc3\xa9.gsv"), std::string::npos) << r;
        EXPECT_EQ(r.out.find("caf??.gsv"), std::string::npos) << r;
    }
    PtyOptions o;
    o.child.argv = {Veroedit};
    o.child.cwd = dir.path();
    o.child.unset_env = {"LC_ALL", "LC_CTYPE", "LANG"};
    PtySession s(o);
    ASSERT_TRUE(awaits_answer(s, 9, "Filename ?", 12));
    EXPECT_EQ(s.row(6).substr(0, 9), "caf\xc3\xa9.gsv");
    s.send("q\r");
    EXPECT_TRUE(ended_cleanly(s));
}

// So many saves that their names would not fit in an argument list: the listing still
// comes, and its last rows stand above the question.
TEST(StartupScreen, ListsAHundredThousandSaves) {
    constexpr int Count = 100000;
    TempDir dir(TempDir::InMemory::Preferred);
    std::vector<std::string> names;
    names.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        std::string n = std::to_string(i);
        names.push_back("s" + std::string(6 - n.size(), '0') + n + ".gsv");
    }
    dir.touch_all(names);
    dir.write("notes.txt", "");
    auto s = start_in_pty(Veroedit, dir);
    ASSERT_TRUE(s->wait_until(
        [](const PtySession& p) {
            CursorState cur = p.cursor();
            return cur.visible && cur.col == 12 && p.row(cur.row) == "Filename ?";
        },
        std::chrono::seconds(50)))
        << s->dump();
    int f = s->cursor().row;
    ASSERT_EQ(f, 24) << s->dump();
    EXPECT_EQ(s->row(f - 1), "Q to quit");
    EXPECT_EQ(s->row(f - 2), "");
    // Six names to a row, sorted down the columns: the rows on the screen are the listing's
    // last, and every word on them is one of the saves.
    const int rows = (Count + 5) / 6;
    std::vector<std::string> want_last;
    for (int c = 0; c < 6; ++c) {
        int i = c * rows + rows - 1;
        if (i < Count) want_last.push_back(names[static_cast<std::size_t>(i)]);
    }
    std::vector<std::string> last_words = words_of({s->row(f - 3)});
    EXPECT_EQ(last_words, want_last) << s->dump();
    for (int r = 1; r <= f - 3; ++r) {
        for (const auto& w : words_of({s->row(r)}))
            EXPECT_TRUE(std::binary_search(names.begin(), names.end(), w))
                << "row " << r << ": " << s->row(r);
    }
    s->send("q\r");
    EXPECT_TRUE(ended_cleanly(*s));
}

TEST(RedirectedStartup, InputEndingBeforeALineEndIsReported) {
    for (const char* input : {"", "q", "save1.gsv", "a,b\nq"}) {
        TempDir dir;
        add_saves(dir, {"save1.gsv"});
        RunResult r = run_veroedit_redirected(dir, input);
        EXPECT_EQ(r.status, (ExitStatus{true, 0})) << "input \"" << input << "\"\n" << r;
        EXPECT_EQ(r.out.compare(0, BannerText.size(), BannerText), 0) << r;
        EXPECT_NE(r.out.find("\nQ to quit\nFilename ? "), std::string::npos) << r;
        EXPECT_TRUE(ends_with_report(r.out, "Input past end of file"))
            << "input \"" << input << "\"\n"
            << r;
        EXPECT_EQ(r.out.find("Hit any key"), std::string::npos) << "no key wait when redirected";
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"save1.gsv"}));
    }
}

// A refused answer in a log: the answer's row, an empty row, "Redo from start", and the
// next answer behind a bare "? ".
TEST(RedirectedStartup, RefusedAnswerIsAskedAgainInTheLog) {
    TempDir dir;
    add_saves(dir, {"save1.gsv"});
    RunResult r = run_veroedit_redirected(dir, "a,b\r\n\"x\"y\nq\n");
    EXPECT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(r.out, BannerText + "save1.gsv\n" +
                         "\nQ to quit\nFilename ? a,b\n\nRedo from start\n? \"x\"y\n\n"
                         "Redo from start\n? q\n");
}

// A scripted answer names the file that its bytes name: no byte is dropped, a byte that is
// no part of UTF-8 is the code page 437 character of its value, and a line longer than 255
// characters is its first 255.
TEST_P(RedirectedStartup, TheAnswerOpensTheFileItsBytesName) {
    struct NameCase {
        const char* name;
        std::string answer;
        std::string file; // as the system names it
    };
    const NameCase cases[] = {
        {"0x82 is e acute", "caf\x82.gsv", "caf\u00e9.gsv"},
        {"0xE9, cut off as UTF-8, is Theta",
         "sav\xe9"
         "e.gsv",
         "sav\u0398e.gsv"},
        {"a line longer than 255",
         std::string(240, 'a') + std::string(48, 'b') + std::string(12, 'c'),
         std::string(240, 'a') + std::string(15, 'b')},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        add_saves(dir, {"save.gsv"});
        const std::string before = dir.read("save.gsv");
        RunResult r = run_veroedit_redirected(dir, c.answer + "\n1\na\nd\n17\nq\n", GetParam());
        EXPECT_EQ(r.status, (ExitStatus{true, 0})) << r;
        std::vector<std::string> want = {"save.gsv", c.file};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dir.names(), want);
        EXPECT_EQ(dir.read("save.gsv"), before) << "the save with the dropped bytes' name";
        EXPECT_NE(r.out.find("Current Inventory\n\n 1  monomate"), std::string::npos) << r;
    }
}

// A character that code page 437 has no form for cannot be in an answer: the script stops
// before the answer is used, so nothing is opened, created or written.
TEST(RedirectedStartup, ACharacterOutsideCodePage437StopsTheScript) {
    for (const char* input :
         {"caf\xe2\x82\xac.gsv\n1\na\nd\n17\nq\n", "save.gsv\n1\na\xf0\x9f\x98\x80\nd\n17\nq\n"}) {
        TempDir dir;
        add_saves(dir, {"save.gsv"});
        const std::string before = dir.read("save.gsv");
        RunResult r = run_veroedit_redirected(dir, input);
        EXPECT_EQ(r.status, (ExitStatus{true, 0})) << r;
        EXPECT_TRUE(ends_with_report(r.out, "Type mismatch")) << r;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"save.gsv"}));
        EXPECT_EQ(dir.read("save.gsv"), before);
    }
}

// The address of a real failure names a file of the build's source-numbers.txt: the program's
// own sources are numbered whatever folder the tree was built in (the build gives the
// compiler their names relative to the tree).
TEST(RedirectedStartup, TheFailureAddressNamesAFileOfSourceNumbers) {
    TempDir dir;
    RunResult r = run_veroedit_redirected(dir, "no-such-folder/x.gsv\n");
    ASSERT_TRUE(ends_with_report(r.out, "Path not found")) << r;
    const std::string number = r.out.substr(r.out.size() - 10, 4);
    EXPECT_NE(number, "0000") << r;
    const std::string listing = Veroedit.substr(0, Veroedit.rfind('/')) + "/source-numbers.txt";
    std::ifstream in(listing);
    ASSERT_TRUE(in) << listing;
    std::string named;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(number + " ", 0) == 0) named = line.substr(5);
    EXPECT_NE(named.find(".cpp"), std::string::npos) << number << " is not in " << listing;
}

} // namespace
} // namespace e2e
