// The Windows build's program, veroedit.exe, run under Wine in the pseudo-terminal harness:
// Wine's console draws the screen buffer on the terminal, so the tests read what a user sees.
// tools/wine-tests makes the Wine prefix and points TMPDIR into its drive C:.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "keys.hpp"
#include "make_save.hpp"
#include "mksave_lib.hpp"
#include "process.hpp"
#include "pty_session.hpp"
#include "support/typical_save.hpp"

namespace e2e {
namespace {

const std::string WindowsBuild = VEROEDIT_WINDOWS_BUILD;
const std::string WindowsVeroedit = WindowsBuild + "/veroedit.exe";
const std::string Wine = VEROEDIT_WINE;
const std::string LockProbe = VEROEDIT_LOCK_PROBE;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The folder's name as the program sees it: on drive C:, which is the prefix's drive_c.
std::string windows_name(const std::string& path) {
    std::string::size_type at = path.find("/drive_c/");
    if (at == std::string::npos) return path;
    std::string name = "C:" + path.substr(at + 8);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// A Unix name as Wine's drive Z: shows it.
std::string on_drive_z(const std::string& path) {
    std::string name = "Z:" + path;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

ChildSetup wine_child(const TempDir& dir, std::vector<std::string> argv = {WindowsVeroedit}) {
    ChildSetup c;
    c.argv = {Wine};
    c.argv.insert(c.argv.end(), argv.begin(), argv.end());
    c.cwd = dir.path();
    // Wine's Unix file names are in the locale's character set: UTF-8, whatever the caller's
    // locale (a fresh system has none, and Wine's names there are not the UTF-8 ones the tests
    // look for).
    c.env = {"WINEDEBUG=-all", "LC_ALL=C.UTF-8"};
    return c;
}

using support::typical_save;

// Wine's own failures to start a program, as a fresh prefix's first boot has shown them: the
// program not found by its path, by Wine ("wine: failed to open ...", exit status 53) or by
// its interpreter ("Can't recognize '...' as an internal or external command", 9009 seen as
// exit status 49). veroedit and the test programs never print these.
bool wine_start_failure(const std::optional<ExitStatus>& status, const std::string& text) {
    if (!status || !(status->is_exit(53) || status->is_exit(49))) return false;
    return text.find("wine: failed to open") != std::string::npos ||
           text.find("wine: cannot find") != std::string::npos ||
           text.find("as an internal or external command") != std::string::npos;
}

std::string status_text(const ExitStatus& status) {
    std::ostringstream text;
    text << status;
    return text.str();
}

std::string screen_text(const PtySession& s) {
    std::string text;
    for (const std::string& row : s.screen()) text += row + "\n";
    return text;
}

// The lock probe holds its lock.
bool holds(const PtySession& p) {
    return p.find_row([](const std::string& r) { return r == "holding"; }) != 0;
}

// The banner or the first question: the program is running.
bool program_shows(const PtySession& p) {
    return p.find_row([](const std::string& r) {
        return r == "Quillfin software 1998" || r.rfind("Filename ?", 0) == 0;
    }) != 0;
}

class WineE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(env_or_empty("WINEPREFIX").empty()) << "tools/wine-tests sets WINEPREFIX";
        ASSERT_NE(dir_.path().find("/drive_c/"), std::string::npos)
            << "TMPDIR must lie on the prefix's drive C: (tools/wine-tests)";
    }

    // Starts a program in the terminal and waits until `running` holds or it has ended. A
    // start that Wine fails is tried once more, and the test's output says so; whatever the
    // program does once started is the test's to judge, never tried again.
    static std::unique_ptr<PtySession> launch(const PtyOptions& o,
                                              const PtySession::Predicate& running) {
        for (int attempt = 1;; ++attempt) {
            auto s = std::make_unique<PtySession>(o);
            s->wait_until([&](const PtySession& p) { return running(p) || p.status(); },
                          std::chrono::seconds(20));
            if (attempt == 2 || !wine_start_failure(s->status(), screen_text(*s))) return s;
            std::printf("note: Wine failed to start %s (%s); starting it once more\n%s",
                        o.child.argv.back().c_str(), status_text(*s->status()).c_str(),
                        s->dump().c_str());
        }
    }
    std::unique_ptr<PtySession> start(int rows = 25, int cols = 80) {
        PtyOptions o;
        o.child = wine_child(dir_);
        o.rows = rows;
        o.cols = cols;
        return launch(o, program_shows);
    }
    RunResult run_script(std::string input, std::vector<std::string> argv = {WindowsVeroedit}) {
        RunOptions o;
        o.child = wine_child(dir_, std::move(argv));
        o.input = std::move(input);
        o.deadline = std::chrono::seconds(30);
        RunResult r = run_redirected(o);
        if (!wine_start_failure(r.status, r.out + r.err)) return r;
        std::printf("note: Wine failed to start %s (%s); starting it once more\n%s\n",
                    o.child.argv.back().c_str(), status_text(*r.status).c_str(), r.err.c_str());
        return run_redirected(o);
    }
    // Presses a key until the program ends: the key wait discards what came during its pause.
    void press_until_end(PtySession& s) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!s.status() && std::chrono::steady_clock::now() < deadline &&
               !s.wait_exit(std::chrono::milliseconds(500)))
            if ((s.current_termios().c_lflag & ICANON) == 0) s.send("x");
    }

    void make(const std::string& name, const std::array<mksave::SlotSpec, 4>& slots) {
        ASSERT_TRUE(mksave::write_save_file(dir_.file(name), mksave::make_save_image(slots, 7)));
    }

    ::testing::AssertionResult eventually(PtySession& s, const std::string& what,
                                          const PtySession::Predicate& pred) {
        if (s.wait_until(pred, std::chrono::seconds(20))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never saw: " << what << "\n" << s.dump();
    }
    ::testing::AssertionResult shows(PtySession& s, const std::string& text) {
        return eventually(s, text, [&](const PtySession& p) {
            return p.find_row([&](const std::string& r) { return r == text; }) != 0;
        });
    }
    // The question is on the screen and keys can be typed: Wine's console puts the terminal
    // into raw mode only once the program waits for a key, a moment after the screen shows
    // the question; keys typed before would wait in the terminal's line editing.
    ::testing::AssertionResult asks(PtySession& s, const std::string& question) {
        // The question on the cursor's row, the cursor visible behind its "? ".
        auto asked = eventually(s, question, [&](const PtySession& p) {
            CursorState c = p.cursor();
            return c.visible && p.row(c.row) == question &&
                   c.col == static_cast<int>(question.size()) + 2;
        });
        if (!asked) return asked;
        // The settings change without output, so they are looked at between short waits.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((s.current_termios().c_lflag & ICANON) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "the terminal never went raw\n" << s.dump();
            s.wait_until([](const PtySession&) { return false; }, std::chrono::milliseconds(20));
        }
        return ::testing::AssertionSuccess();
    }
    // Once the program asks `question`, types `text` and Enter.
    ::testing::AssertionResult answers(PtySession& s, const std::string& question,
                                       const std::string& text) {
        auto asked = asks(s, question);
        if (!asked) return asked;
        s.send(text);
        s.send(key::Enter);
        return ::testing::AssertionSuccess();
    }
    // The program has ended with status 0. Its end is its own process's: Wine's helper programs,
    // started by the first program of the prefix's session, may hold the terminal open longer.
    ::testing::AssertionResult ends_with_zero(PtySession& s) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!s.status() && std::chrono::steady_clock::now() < deadline)
            s.wait_exit(std::chrono::milliseconds(100));
        auto st = s.status();
        if (!st) return ::testing::AssertionFailure() << "did not end\n" << s.dump();
        if (!st->is_exit(0)) return ::testing::AssertionFailure() << *st << "\n" << s.dump();
        return ::testing::AssertionSuccess();
    }

    // The program's failure report with this message, within the deadline.
    ::testing::AssertionResult
    reports(PtySession& s, const std::string& message,
            std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        const std::string report = message + " in module TARN     at address ";
        auto seen = [&](const PtySession& p) {
            return p.find_row([&](const std::string& r) { return r.rfind(report, 0) == 0; }) != 0;
        };
        if (s.wait_until(seen, deadline)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never saw: " << report << "\n" << s.dump();
    }

    TempDir dir_;
};

TEST_F(WineE2e, StartUpShowsTheBannerAndTheInterpretersListingOfTheSaves) {
    make("first.gsv", mksave::demo_slots());
    make("second.gsv", mksave::demo_slots());
    dir_.write("notes.txt", "not a save");
    auto s = start();
    ASSERT_TRUE(asks(*s, "Filename ?"));
    const std::vector<std::string> banner = {"Quillfin software 1998",
                                             "http://www.quillfin.example/", "",
                                             "This utility will edit Vero's inventory", ""};
    for (std::size_t i = 0; i < banner.size(); ++i)
        EXPECT_EQ(s->row(static_cast<int>(i) + 1), banner[i]) << s->dump();
    // dir *.gsv /w: its header with the folder, the names several to a row, no other file.
    EXPECT_NE(s->find_row([&](const std::string& r) {
        return r.find("Directory of " + windows_name(dir_.path())) != std::string::npos;
    }),
              0)
        << s->dump();
    int names = s->find_row([](const std::string& r) {
        return r.find("first.gsv") != std::string::npos &&
               r.find("second.gsv") != std::string::npos;
    });
    EXPECT_NE(names, 0) << s->dump();
    EXPECT_EQ(
        s->find_row([](const std::string& r) { return r.find("notes.txt") != std::string::npos; }),
        0);
    // The dialogue goes on below the listing.
    int question = s->find_row([](const std::string& r) { return r == "Filename ?"; });
    EXPECT_GT(question, names);
    EXPECT_EQ(s->row(question - 1), "Q to quit");
    EXPECT_TRUE(eventually(*s, "the cursor behind the question", [&](const PtySession& p) {
        return p.cursor().row == question && p.cursor().col == 12;
    }));
    s->send("q");
    s->send(key::Enter);
    EXPECT_TRUE(ends_with_zero(*s));
    EXPECT_TRUE(s->cursor().visible);
}

TEST_F(WineE2e, CtrlCAtTheFileQuestionIsTheBreak) {
    auto s = start();
    ASSERT_TRUE(asks(*s, "Filename ?"));
    s->send("abc");
    ASSERT_TRUE(shows(*s, "Filename ? abc"));
    // The cursor moved back one shows that the program has the keys, not only the terminal's
    // echo: the stop comes by another way than the keys and must not overtake them.
    s->send(key::Left);
    ASSERT_TRUE(eventually(*s, "the cursor on the c", [](const PtySession& p) {
        return p.cursor().col == 14 && p.row(p.cursor().row) == "Filename ? abc";
    }));
    // Wine's console keeps the terminal's ISIG, so Ctrl-C comes through the control handler.
    // The report stands behind the whole answer, wherever the cursor was.
    s->send("\x03");
    ASSERT_TRUE(shows(*s, "Filename ? abc*Break*"));
    ASSERT_TRUE(shows(*s, "Hit any key to return to system"));
    press_until_end(*s);
    EXPECT_TRUE(ends_with_zero(*s));
    EXPECT_FALSE(dir_.exists("abc"));
}

// Keys typed ahead in one go with a stop behind them: the program takes the keys first, and the
// stop at the question where the line editor reaches it. The keys and the stop go into the
// console's queue together (tests/windows/type_ahead.cpp), which Wine keeps as they came,
// whenever the program reads them: a Ctrl-C typed on the terminal instead would make the
// terminal drop the keys before it that Wine had not read yet (Wine's console keeps ISIG
// without NOFLSH), at a moment the test cannot know. (The stop's place among keys the
// program has read, whatever the moment, is the platform tests' Win32Console.)
TEST_F(WineE2e, AStopTypedAheadActsWhereTheKeysBeforeItLeadTo) {
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), typical_save()));
    struct Case {
        const char* keys;
        const char* how;
        const char* stop_row;
        const char* first_row;
    } cases[] = {
        {"abc", "handler", "Filename ? abc*Break*", "Quillfin software 1998"},
        {"abc", "key", "Filename ? abc*Break*", "Quillfin software 1998"},
        {"typ.gsv\r1\r", "handler", "Add item/Change item/Quit ? *Break*", "Current Inventory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " then the stop by " + c.how);
        std::filesystem::remove(dir_.file("go"));
        std::filesystem::remove(dir_.file("go.typed"));
        PtyOptions o;
        o.child = wine_child(dir_, {WindowsBuild + "/tests/windows/type_ahead.exe", "go", c.keys,
                                    c.how, WindowsVeroedit});
        auto session = launch(o, program_shows);
        PtySession& s = *session;
        ASSERT_TRUE(asks(s, "Filename ?"));
        dir_.write("go", "");
        ASSERT_TRUE(shows(s, c.stop_row));
        EXPECT_EQ(s.row(1), c.first_row) << s.dump();
        ASSERT_TRUE(shows(s, "Hit any key to return to system"));
        press_until_end(s);
        EXPECT_TRUE(ends_with_zero(s));
        EXPECT_FALSE(dir_.exists("abc"));
    }

    // Typed while the program is busy (waiting for another program's lock on the slot): the
    // keys and the stop wait in the console's queue, and the stop acts at the question the
    // keys before it lead to.
    const int first = mksave::count_position(1, mksave::Copy::Primary);
    const int last = mksave::position(1, 1855, mksave::Copy::Primary);
    PtyOptions h;
    h.child = wine_child(dir_, {LockProbe, "typ.gsv", std::to_string(first - 1),
                                std::to_string(last - first + 1), "exclusive", "60000"});
    h.stdin_from = StdinFrom::Pipe;
    auto holding = launch(h, holds);
    PtySession& holder = *holding;
    ASSERT_TRUE(shows(holder, "holding"));
    std::filesystem::remove(dir_.file("go"));
    std::filesystem::remove(dir_.file("go.typed"));
    PtyOptions o;
    o.child = wine_child(dir_, {WindowsBuild + "/tests/windows/type_ahead.exe", "go", "a\r",
                                "handler", WindowsVeroedit});
    auto session = launch(o, program_shows);
    PtySession& s = *session;
    ASSERT_TRUE(answers(s, "Filename ?", "typ.gsv"));
    ASSERT_TRUE(answers(s, "Which saved game ?", "1"));
    dir_.write("go", "");
    // The lock goes once the keys and the stop are in the queue (the stop's handler may run
    // later still: it puts the stop behind them all the same).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!dir_.exists("go.typed") && std::chrono::steady_clock::now() < deadline)
        s.wait_until([](const PtySession&) { return false; }, std::chrono::milliseconds(20));
    ASSERT_TRUE(dir_.exists("go.typed")) << s.dump();
    holder.close_stdin();
    ASSERT_TRUE(shows(s, "Next/Done ? *Break*"));
    press_until_end(s);
    EXPECT_TRUE(ends_with_zero(s));
    EXPECT_TRUE(shows(holder, "let go"));
}

TEST_F(WineE2e, TheEditingKeysWorkOnTheAnswer) {
    auto s = start();
    ASSERT_TRUE(asks(*s, "Filename ?"));
    s->send("abcdef");
    s->send(key::Home);
    s->send("X");
    s->send(key::End);
    s->send(key::Left);
    s->send(key::Left);
    s->send(key::Ins);
    s->send("YZ");
    ASSERT_TRUE(shows(*s, "Filename ? XbcdYZef"));
    s->send(key::CtrlLeft);
    s->send(key::CtrlEnd);
    ASSERT_TRUE(shows(*s, "Filename ?"));
    s->send("q");
    s->send(key::Enter);
    EXPECT_TRUE(ends_with_zero(*s));
}

TEST_F(WineE2e, AnAddAndAChangeReachTheFilesBytes) {
    std::vector<std::uint8_t> image = typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), image));
    auto s = start();
    ASSERT_TRUE(answers(*s, "Filename ?", "typ.gsv"));
    ASSERT_TRUE(answers(*s, "Which saved game ?", "1"));
    ASSERT_TRUE(asks(*s, "Add item/Change item/Quit ?"));
    EXPECT_EQ(s->row(1), "Current Inventory");
    EXPECT_EQ(s->row(3), " 1  laser knife");
    EXPECT_EQ(s->row(4), " 2  laser knife");
    EXPECT_EQ(s->row(5), " 3  fibervest");

    s->send("a");
    s->send(key::Enter);
    ASSERT_TRUE(answers(*s, "Next/Done ?", "d"));
    ASSERT_TRUE(answers(*s, "Add what item?", "17"));
    ASSERT_TRUE(asks(*s, "Add item/Change item/Quit ?"));
    EXPECT_EQ(s->row(6), " 4  monomate");
    // The sum up by 18 to (0, 1, 12), the count to 4, the fourth entry 17: in both copies.
    std::vector<std::uint8_t> added = image;
    for (auto [position, value] : std::initializer_list<std::pair<int, std::uint8_t>>{{79, 4},
                                                                                      {8271, 4},
                                                                                      {87, 17},
                                                                                      {8279, 17},
                                                                                      {1853, 1},
                                                                                      {1855, 12},
                                                                                      {10045, 1},
                                                                                      {10047, 12}})
        added[static_cast<std::size_t>(position - 1)] = value;
    EXPECT_EQ(mksave::read_save_file(dir_.file("typ.gsv")), added);

    s->send("c");
    s->send(key::Enter);
    ASSERT_TRUE(answers(*s, "Change which item(1-16) ?", "2"));
    ASSERT_TRUE(answers(*s, "Next/Done ?", "d"));
    ASSERT_TRUE(answers(*s, "Replace with what item ?", "20"));
    ASSERT_TRUE(asks(*s, "Add item/Change item/Quit ?"));
    EXPECT_EQ(s->row(4), " 2  antidote");
    // Entry 2 from 100 to 20: the sum down by 80 to (0, 0, 188).
    std::vector<std::uint8_t> changed = added;
    for (auto [position, value] : std::initializer_list<std::pair<int, std::uint8_t>>{
             {83, 20}, {8275, 20}, {1853, 0}, {1855, 188}, {10045, 0}, {10047, 188}})
        changed[static_cast<std::size_t>(position - 1)] = value;
    std::vector<std::uint8_t> now = mksave::read_save_file(dir_.file("typ.gsv"));
    EXPECT_EQ(now, changed);
    EXPECT_TRUE(mksave::slot_consistent(now, 1));

    s->send("q");
    s->send(key::Enter);
    EXPECT_TRUE(ends_with_zero(*s));
}

TEST_F(WineE2e, ASlotOutsideOneToFourIsAskedAgain) {
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), typical_save()));
    auto s = start();
    ASSERT_TRUE(answers(*s, "Filename ?", "typ.gsv"));
    ASSERT_TRUE(answers(*s, "Which saved game ?", "5"));
    ASSERT_TRUE(shows(*s, "there are 4 slots duh"));
    ASSERT_TRUE(answers(*s, "Which saved game ?", "4"));
    ASSERT_TRUE(answers(*s, "Add item/Change item/Quit ?", "q"));
    EXPECT_TRUE(ends_with_zero(*s));
}

// Each refused slot takes two rows: the text window scrolls in the console itself (rows
// 1-24), and row 25, with the function-key line on it, stays.
TEST_F(WineE2e, TheTextWindowScrollsAndRow25Stays) {
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), typical_save()));
    auto s = start();
    ASSERT_TRUE(asks(*s, "Filename ?"));
    s->send(key::CtrlT);
    ASSERT_TRUE(eventually(*s, "the function-key line", [](const PtySession& p) {
        return p.row(25).rfind("1       2       3", 0) == 0;
    }));
    s->send("typ.gsv");
    s->send(key::Enter);
    // Each answer is typed once the program has shown the refusal of the one before: the
    // screen of an earlier moment would pass for the question.
    auto refused_anew = [&](std::size_t written) {
        return eventually(*s, "the refusal and the question again", [=](const PtySession& p) {
            CursorState c = p.cursor();
            return p.output().size() > written && c.visible && c.col == 20 &&
                   p.row(c.row) == "Which saved game ?" &&
                   p.row(c.row - 1) == "there are 4 slots duh";
        });
    };
    ASSERT_TRUE(asks(*s, "Which saved game ?"));
    for (int i = 0; i < 12; ++i) {
        std::size_t written = s->output().size();
        s->send("0");
        s->send(key::Enter);
        ASSERT_TRUE(refused_anew(written)) << "answer " << i + 1;
    }
    ASSERT_TRUE(eventually(*s, "the question on row 24", [](const PtySession& p) {
        return p.cursor().row == 24 && p.row(22) == "Which saved game ? 0";
    }));
    EXPECT_EQ(s->row(23), "there are 4 slots duh");
    EXPECT_EQ(s->row(22), "Which saved game ? 0");
    EXPECT_NE(s->row(1), "Quillfin software 1998") << s->dump();
    EXPECT_EQ(s->row(25).rfind("1       2       3", 0), 0u) << s->dump();
    s->send("1");
    s->send(key::Enter);
    ASSERT_TRUE(answers(*s, "Add item/Change item/Quit ?", "q"));
    EXPECT_TRUE(ends_with_zero(*s));
}

TEST_F(WineE2e, ANameThatDoesNotExistIsCreatedEmptyAndANameOnAMissingDriveIsRefused) {
    auto s = start();
    ASSERT_TRUE(answers(*s, "Filename ?", "new.gsv"));
    ASSERT_TRUE(asks(*s, "Which saved game ?"));
    EXPECT_TRUE(dir_.exists("new.gsv"));
    EXPECT_EQ(mksave::read_save_file(dir_.file("new.gsv")).size(), 0u);
    s->send("1");
    s->send(key::Enter);
    ASSERT_TRUE(answers(*s, "Add item/Change item/Quit ?", "q"));
    EXPECT_TRUE(ends_with_zero(*s));

    auto t = start();
    ASSERT_TRUE(asks(*t, "Filename ?"));
    t->send("Q:save.gsv");
    t->send(key::Enter);
    EXPECT_TRUE(eventually(*t, "Device unavailable", [](const PtySession& p) {
        return p.find_row([](const std::string& r) {
            return r.rfind("Device unavailable in module TARN", 0) == 0;
        }) != 0;
    }));
}

// The system's device names, whatever the folder and extension: a printer or port that is not
// there is unavailable; a serial port that does not answer times out rather than hang; the
// console, which cannot be read and written at once, opens through the fallbacks. (NUL is
// the unit tests'.)
TEST_F(WineE2e, DeviceNamesGetTheirDevicesMessages) {
    // opens: the name opens (the slot question comes), and the message is the first read's.
    struct Case {
        const char* name;
        bool opens;
        const char* message;
    } cases[] = {
        {"LPT1", false, "Device unavailable"},
        {"PRN", false, "Device unavailable"},
        {"LPT9", false, "Device unavailable"},
        {"COM9", false, "Device unavailable"},
        {"lpt1.gsv", false, "Device unavailable"},
        {"COM1", true, "Device timeout"},
        {"AUX", true, "Device timeout"},
        {"aux.txt", true, "Device timeout"},
        // opened for writing only, the first fallback: the inventory cannot be read from it
        {"CON", true, "Path/File access error"},
        {"con.gsv", true, "Path/File access error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = start();
        ASSERT_TRUE(answers(*s, "Filename ?", c.name));
        // A name that opens gets the slot question; the inventory's first read meets the device.
        auto opened = [](const PtySession& p) {
            CursorState k = p.cursor();
            return k.visible && p.row(k.row) == "Which saved game ?";
        };
        auto report = std::string(c.message) + " in module TARN     at address ";
        ASSERT_TRUE(eventually(*s, "the report or the slot question", [&](const PtySession& p) {
            return opened(p) ||
                   p.find_row([&](const std::string& r) { return r.rfind(report, 0) == 0; }) != 0;
        }));
        ASSERT_EQ(opened(*s), c.opens) << s->dump();
        if (c.opens) {
            ASSERT_TRUE(answers(*s, "Which saved game ?", "1"));
        }
        EXPECT_TRUE(reports(*s, c.message, std::chrono::seconds(15)));
        press_until_end(*s);
        EXPECT_TRUE(ends_with_zero(*s));
        EXPECT_FALSE(dir_.exists(c.name));
    }
}

TEST_F(WineE2e, AScriptThroughRedirectedStreamsGetsCrLfLineEnds) {
    RunResult r = run_script("q\r\n");
    ASSERT_TRUE(r.status && r.status->is_exit(0)) << r;
    EXPECT_EQ(r.out.rfind("Quillfin software 1998\r\nhttp://www.quillfin.example/\r\n\r\n", 0), 0u)
        << r;
    EXPECT_NE(r.out.find("Q to quit\r\nFilename ? q"), std::string::npos) << r;
}

TEST_F(WineE2e, AScriptedAddWithCrLfAndLfLineEnds) {
    std::vector<std::uint8_t> image = typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), image));
    RunResult r = run_script("typ.gsv\r\n1\na\r\nd\r17\r\nq\r\n");
    ASSERT_TRUE(r.status && r.status->is_exit(0)) << r;
    EXPECT_NE(r.out.find("Add what item? 17\r\n"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << "a bare LF in " << r;
    std::vector<std::uint8_t> now = mksave::read_save_file(dir_.file("typ.gsv"));
    ASSERT_EQ(now.size(), image.size());
    EXPECT_EQ(mksave::inventory_of(now, 1).codes, (std::vector<std::uint8_t>{100, 100, 47, 17}));
    EXPECT_TRUE(mksave::slot_consistent(now, 1));
}

TEST_F(WineE2e, AScriptsBytesAreCodePage437Characters) {
    // 0x82 is the e with an acute accent: the file's name on the disk has it.
    RunResult r = run_script("caf\x82.gsv\r\n1\r\nq\r\n");
    ASSERT_TRUE(r.status && r.status->is_exit(0)) << r;
    EXPECT_TRUE(dir_.exists("caf\xC3\xA9.gsv")) << r;
    EXPECT_NE(r.out.find("Filename ? caf\x82.gsv\r\n"), std::string::npos) << r;
}

TEST_F(WineE2e, AScriptThatEndsEarlyIsInputPastEndOfFile) {
    RunResult r = run_script("unfinished");
    ASSERT_TRUE(r.status && r.status->is_exit(0)) << r;
    EXPECT_NE(r.out.find("\r\nInput past end of file in module TARN     at address "),
              std::string::npos)
        << r;
}

TEST_F(WineE2e, AnInterpreterThatCannotBeStartedIsAnIllegalFunctionCall) {
    // COMSPEC as the program sees it comes from Wine's registry: it is set in front of the
    // program by the interpreter that starts it.
    RunResult r =
        run_script("q\r\n", {"cmd", "/c",
                             "set COMSPEC=C:\\no-such-shell.exe&& " + on_drive_z(WindowsVeroedit)});
    ASSERT_TRUE(r.status && r.status->is_exit(0)) << r;
    EXPECT_NE(r.out.find("\r\nIllegal function call in module TARN     at address "),
              std::string::npos)
        << r;
    EXPECT_EQ(r.out.find("Filename"), std::string::npos) << r;
}

TEST_F(WineE2e, AFailureIsReportedAndWaitsForAKey) {
    auto s = start();
    ASSERT_TRUE(answers(*s, "Filename ?", "no-such-folder\\x.gsv"));
    ASSERT_TRUE(eventually(*s, "the report", [](const PtySession& p) {
        return p.find_row([](const std::string& r) {
            return r.rfind("Path not found in module TARN     at address ", 0) == 0;
        }) != 0;
    }));
    ASSERT_TRUE(shows(*s, "Hit any key to return to system"));
    press_until_end(*s);
    EXPECT_TRUE(ends_with_zero(*s));
    EXPECT_TRUE(s->cursor().visible);
}

// A console window larger than the screen, full of what the player ran before: a `dir /w` laid
// out for the whole width and a `dir` taller than the window. The program's screens are the
// 80x25 ones: the listing laid out for 80 columns and scrolled at row 25, the question below
// it, and the rest of the window blank.
TEST_F(WineE2e, AWindowLargerThanTheScreenShowsTheScreenAndNothingElse) {
    make("save00.gsv", mksave::demo_slots());
    for (int i = 1; i < 90; ++i)
        dir_.write("save" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".gsv", "x");
    auto only_the_screen = [](const PtySession& p) -> ::testing::AssertionResult {
        for (int r = 1; r <= p.rows(); ++r)
            if ((r > 25 && !p.row(r).empty()) || p.row(r).size() > 80)
                return ::testing::AssertionFailure() << "row " << r << " is outside the screen\n"
                                                     << p.dump();
        return ::testing::AssertionSuccess();
    };
    const struct { int rows, cols; } windows[] = {{30, 120}, {40, 80}, {60, 200}};
    for (auto [rows, cols] : windows) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        PtyOptions o;
        o.child = wine_child(dir_, {"cmd", "/c", "dir /w & dir & " + on_drive_z(WindowsVeroedit)});
        o.rows = rows;
        o.cols = cols;
        auto session = launch(o, program_shows);
        PtySession& s = *session;
        ASSERT_TRUE(asks(s, "Filename ?"));
        EXPECT_TRUE(only_the_screen(s));
        // Names 10 characters long, 3 apart: six to a row of 80 columns.
        int names = 0;
        for (int r = 1; r <= 25; ++r) {
            std::string row = s.row(r);
            if (row.rfind("save", 0) != 0) continue;
            ++names;
            EXPECT_EQ(row.size(), 75u) << s.dump();
        }
        EXPECT_EQ(names, 15) << s.dump();
        int question = s.cursor().row;
        EXPECT_EQ(question, 24) << s.dump();
        EXPECT_EQ(s.row(question - 1), "Q to quit") << s.dump();
        EXPECT_NE(s.find_row(
                      [](const std::string& r) { return r.find("90 files") != std::string::npos; }),
                  0)
            << s.dump();
        ASSERT_TRUE(answers(s, "Filename ?", "save00.gsv"));
        ASSERT_TRUE(answers(s, "Which saved game ?", "1"));
        ASSERT_TRUE(asks(s, "Add item/Change item/Quit ?"));
        EXPECT_EQ(s.row(1), "Current Inventory") << s.dump();
        EXPECT_EQ(
            s.find_row([](const std::string& r) { return r.find(".gsv") != std::string::npos; }), 0)
            << s.dump();
        EXPECT_TRUE(only_the_screen(s));
        s.send("q");
        s.send(key::Enter);
        EXPECT_TRUE(ends_with_zero(s));
    }
}

TEST_F(WineE2e, ASmallWindowSaysSoOnItsLastRow) {
    auto s = start(15, 60);
    ASSERT_TRUE(shows(*s, "veroedit needs a window of 80x24; this one is 60x15"));
    EXPECT_EQ(s->row(15), "veroedit needs a window of 80x24; this one is 60x15");
    EXPECT_EQ(s->row(1), "Quillfin software 1998");
}

// Another program keeps a lock on slot 1's bytes in one copy (a game, or a veroedit that hangs
// in an edit). The look at the slot's copies at the slot question takes a shared lock of both:
// against an exclusive lock it tries again for 5 s, then stops without writing anything; a
// shared lock lets it look, and the edit then waits for it as long and stops the same way.
TEST_F(WineE2e, ALockThatAnotherProgramKeepsStopsTheProgramAfterFiveSeconds) {
    const std::vector<std::uint8_t> image = typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), image));
    // The slot's bytes in a copy run from its count to the sum's least byte.
    struct Case {
        mksave::Copy copy;
        const char* kind;
    } cases[] = {{mksave::Copy::Primary, "exclusive"}, {mksave::Copy::Mirror, "shared"}};
    for (const Case& c : cases) {
        const int first = mksave::count_position(1, c.copy);
        const int last = mksave::position(1, 1855, c.copy);
        SCOPED_TRACE(std::string(c.kind) + " lock from position " + std::to_string(first));
        PtyOptions o;
        o.child = wine_child(dir_, {LockProbe, "typ.gsv", std::to_string(first - 1),
                                    std::to_string(last - first + 1), c.kind, "60000"});
        o.stdin_from = StdinFrom::Pipe;
        auto holding = launch(o, holds);
        PtySession& holder = *holding;
        ASSERT_TRUE(shows(holder, "holding"));

        auto s = start();
        ASSERT_TRUE(answers(*s, "Filename ?", "typ.gsv"));
        ASSERT_TRUE(answers(*s, "Which saved game ?", "1"));
        // Looking at the slot takes no more than a reader's lock: another reader's lock lets
        // the inventory show, and only the edit waits for it.
        const bool shared = std::string(c.kind) == "shared";
        if (shared) {
            ASSERT_TRUE(answers(*s, "Add item/Change item/Quit ?", "a"));
            ASSERT_TRUE(answers(*s, "Next/Done ?", "d"));
            ASSERT_TRUE(answers(*s, "Add what item?", "17"));
        }
        const auto answered = std::chrono::steady_clock::now();
        // A program that waits for the lock for good never gets here.
        ASSERT_TRUE(reports(*s, "Permission denied", std::chrono::seconds(15)));
        EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::seconds(4))
            << "gave up before trying again for 5 s";
        if (!shared) {
            EXPECT_EQ(s->find_row([](const std::string& r) { return r == "Current Inventory"; }), 0)
                << s->dump();
        }
        ASSERT_TRUE(shows(*s, "Hit any key to return to system"));
        press_until_end(*s);
        EXPECT_TRUE(ends_with_zero(*s));

        holder.close_stdin();
        EXPECT_TRUE(shows(holder, "let go"));
        EXPECT_TRUE(ends_with_zero(holder));
        EXPECT_EQ(mksave::read_save_file(dir_.file("typ.gsv")), image);
    }
}

// Another program replaces the save under its name (as a game writing its save may) or deletes
// it, from the Linux side, while the inventory is shown: the add that follows is refused, and
// neither the file that was opened nor the one now under its name is written.
TEST_F(WineE2e, AnEditAfterTheSaveWasReplacedOrDeletedIsRefused) {
    namespace fs = std::filesystem;
    const std::vector<std::uint8_t> image = typical_save();
    const std::vector<std::uint8_t> replacement = mksave::make_save_image(mksave::demo_slots(), 3);
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        ASSERT_TRUE(mksave::write_save_file(dir_.file("typ.gsv"), image));
        // The opened file stays reachable under a second name, to be read back.
        ASSERT_EQ(::link(dir_.file("typ.gsv").c_str(), dir_.file("kept.gsv").c_str()), 0);
        auto s = start();
        ASSERT_TRUE(answers(*s, "Filename ?", "typ.gsv"));
        ASSERT_TRUE(answers(*s, "Which saved game ?", "1"));
        ASSERT_TRUE(asks(*s, "Add item/Change item/Quit ?"));
        if (replaced) {
            ASSERT_TRUE(mksave::write_save_file(dir_.file("new.gsv"), replacement));
            fs::rename(dir_.file("new.gsv"), dir_.file("typ.gsv"));
        } else {
            fs::remove(dir_.file("typ.gsv"));
        }
        s->send("a");
        s->send(key::Enter);
        ASSERT_TRUE(answers(*s, "Next/Done ?", "d"));
        ASSERT_TRUE(answers(*s, "Add what item?", "17"));
        ASSERT_TRUE(reports(*s, "Permission denied"));
        ASSERT_TRUE(shows(*s, "Hit any key to return to system"));
        press_until_end(*s);
        EXPECT_TRUE(ends_with_zero(*s));

        EXPECT_EQ(mksave::read_save_file(dir_.file("kept.gsv")), image);
        if (replaced)
            EXPECT_EQ(mksave::read_save_file(dir_.file("typ.gsv")), replacement);
        else
            EXPECT_FALSE(dir_.exists("typ.gsv"));
        fs::remove(dir_.file("kept.gsv"));
    }
}

// The Windows screen against Wine's console, read back with the console's own calls: Wine
// does not draw the cursor's size on a terminal, so the shapes are asked of the console.
TEST_F(WineE2e, TheScreenPresentsTheFrameInTheConsole) {
    PtyOptions o;
    o.child = wine_child(dir_, {WindowsBuild + "/tests/windows/screen_probe.exe", "results.txt"});
    // It ends by itself once it has written its results.
    auto probe = launch(o, [](const PtySession&) { return false; });
    PtySession& s = *probe;
    EXPECT_TRUE(ends_with_zero(s));
    ASSERT_TRUE(dir_.exists("results.txt")) << s.dump();
    std::string results = dir_.read("results.txt");
    EXPECT_EQ(results.find("FAIL"), std::string::npos) << results;
    EXPECT_NE(results.find("done 0 failed"), std::string::npos) << results;
    std::size_t checks = 0;
    for (std::size_t at = results.find("ok "); at != std::string::npos;
         at = results.find("\nok ", at + 1))
        ++checks;
    EXPECT_EQ(checks, 11u) << results;
}

} // namespace
} // namespace e2e
