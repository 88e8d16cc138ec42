// A whole scripted session with several edits, run once for every file operation it makes
// and every kind of failure the file layer can meet, with that operation failing.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogue.hpp"
#include "mksave_lib.hpp"
#include "save/slot_layout.hpp"
#include "support/temp_dir.hpp"
#include "support/world.hpp"

namespace {

namespace fs = std::filesystem;
using Files = plat::fake::FaultyFiles;
using Op = Files::Op;

using plat::FileAccess;
using plat::FileError;

struct ErrorClass {
    const char* name;
    FileError error;
};

// No space, I/O error, permission (refused access; write-protected medium), lock conflict.
constexpr ErrorClass Classes[] = {
    {"no space", FileError::MediumFull},
    {"nothing stored", FileError::NothingStored},
    {"I/O error", FileError::DeviceError},
    {"refused", FileError::AccessRefused},
    {"write-protected", FileError::WriteProtected},
    {"lock conflict", FileError::Conflict},
};

std::string name_of(Op op) {
    switch (op) {
    case Op::Open: return "open";
    case Op::Create: return "create";
    case Op::Close: return "close";
    case Op::Kind: return "kind";
    case Op::HandleKind: return "handle kind";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Sync: return "sync";
    case Op::SyncFolder: return "sync_folder";
    case Op::Lock: return "lock";
    case Op::Reserve: return "reserve";
    case Op::Size: return "size";
    case Op::SetSize: return "set_size";
    case Op::Identity: return "identity";
    case Op::NameIdentity: return "name identity";
    case Op::MakeRaw: return "make_raw";
    case Op::ListFolder: return "list_folder";
    case Op::CurrentFolder: return "current_folder";
    case Op::Root: return "root";
    }
    return "?";
}

enum class Group { Folder, Open, Read, Write };

Group group_of(Op op) {
    switch (op) {
    case Op::CurrentFolder: return Group::Folder;
    case Op::Open:
    case Op::HandleKind:
    case Op::Identity: return Group::Open;
    case Op::Read: return Group::Read;
    default: return Group::Write; // write, sync, close, lock, reserve
    }
}

// The report's message for a failure of an operation of this group.
std::string expected_message(Op op, const ErrorClass& c) {
    const Group g = group_of(op);
    if (g == Group::Folder) return "Device unavailable"; // no current folder to name the file by
    // The name refused when an edit looks whether it still leads to the file: as good as gone.
    if (op == Op::NameIdentity && c.error == FileError::AccessRefused) return "Permission denied";
    switch (c.error) {
    case FileError::MediumFull: return g == Group::Open ? "Too many files" : "Disk full";
    case FileError::NothingStored: return "Disk full";
    case FileError::DeviceError: return "Device I/O error";
    case FileError::AccessRefused: return "Path/File access error";
    case FileError::WriteProtected:
    case FileError::Conflict: return "Permission denied";
    default: break;
    }
    ADD_FAILURE() << "no message for condition " << static_cast<int>(c.error);
    return {};
}

bool failed(const Files::Call& c) {
    return !c.result.ok();
}

std::string hex_address_pattern_error(const std::string& a) {
    if (a.size() != 9) return "address of " + std::to_string(a.size()) + " characters";
    for (std::size_t i = 0; i < a.size(); ++i) {
        bool hex = std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F');
        if (i == 4 ? a[i] != ':' : !hex) return "address \"" + a + "\"";
    }
    return {};
}

// The report line, without its line ends: message, module, address.
::testing::AssertionResult is_report(const std::string& line, const std::string& message) {
    const std::string head = message + " in module TARN     at address ";
    if (line.compare(0, head.size(), head) != 0)
        return ::testing::AssertionFailure() << "report \"" << line << "\", not " << message;
    std::string why = hex_address_pattern_error(line.substr(head.size()));
    if (!why.empty()) return ::testing::AssertionFailure() << why << " in \"" << line << "\"";
    return ::testing::AssertionSuccess();
}

std::size_t occurrences(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Slot 1 holds three entries: two adds and a change, then quit.
class FaultSweep : public ::testing::TestWithParam<bool> {
  protected:
    bool on_terminal() const { return GetParam(); }

    void SetUp() override {
        path_ = dir_.file("save.gsv");
        // The save is named as a player names it, in the folder that holds it.
        home_ = fs::current_path();
        fs::current_path(dir_.path());
        std::array<mksave::SlotSpec, mksave::Slots> slots = mksave::varied_slots(3);
        slots[0] = mksave::holding({17, 145, 0});
        image_ = mksave::make_save_image(slots, 21);
    }
    void TearDown() override { fs::current_path(home_); }

    std::string script() const {
        std::string s = "save.gsv\n1\na\nd\n17\na\nn\np\nd\n200\nc\n2\nd\n20\nq\n";
        if (on_terminal())
            for (char& c : s)
                if (c == '\n') c = '\r';
        return s;
    }

    // One session from start to end on a fresh copy of the save.
    int run(support::World& w) {
        EXPECT_TRUE(mksave::write_save_file(path_, image_));
        w.input.push(script());
        return w.run_to_end([] { app::run(); });
    }

    // Where each edit's writes begin and end in a run's calls: its first write and its last
    // sync (each copy's sum, then each copy).
    static std::vector<std::pair<std::size_t, std::size_t>>
    edit_spans(const std::vector<Files::Call>& calls) {
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        constexpr std::size_t None = SIZE_MAX;
        std::size_t open_at = None;
        int syncs = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (open_at == None && calls[i].op == Op::Write) {
                open_at = i;
                syncs = 0;
            } else if (open_at != None && calls[i].op == Op::Sync && ++syncs == 4) {
                spans.emplace_back(open_at, i);
                open_at = None;
            }
        }
        return spans;
    }

    // What the file holds after a failure of call i (0-based) of the clean run: a failure
    // inside an edit's writes undoes the edit, unless only the last sync failed.
    std::vector<std::uint8_t> after_failure_of(const std::vector<Files::Call>& clean,
                                               std::size_t i) const {
        for (auto [first, last] : edit_spans(clean))
            if (i >= first && i < last) return replayed(clean, first);
        return replayed(clean, i);
    }

    // The original image with the writes among the first n calls that report a byte stored.
    std::vector<std::uint8_t> replayed(const std::vector<Files::Call>& calls, std::size_t n) const {
        std::vector<std::uint8_t> img = image_;
        for (std::size_t i = 0; i < n && i < calls.size(); ++i) {
            const Files::Call& c = calls[i];
            if (c.op != Op::Write || !c.result.ok()) continue;
            auto at = static_cast<std::size_t>(c.offset);
            if (img.size() <= at) img.resize(at + 1);
            img[at] = static_cast<std::uint8_t>(c.byte);
        }
        return img;
    }

    // The report as the user sees it: the last line of the log (before the note, when there is
    // one), or on the terminal a row of the screen, the note, an empty row and the key wait's
    // text.
    void expect_report(support::World& w, const std::string& message,
                       const std::string& note = {}) {
        if (!on_terminal()) {
            std::string out = w.terminal.out;
            if (!note.empty()) {
                ASSERT_TRUE(out.ends_with("\n" + note + "\n")) << out;
                out.resize(out.size() - note.size() - 1);
            }
            ASSERT_GE(out.size(), 2u);
            EXPECT_EQ(out.back(), '\n');
            std::size_t start = out.rfind('\n', out.size() - 2);
            ASSERT_NE(start, std::string::npos) << out;
            EXPECT_TRUE(is_report(out.substr(start + 1, out.size() - start - 2), message));
            EXPECT_EQ(occurrences(out, " in module "), 1u);
            return;
        }
        int r = 1;
        while (r <= 25 && w.trimmed_row(r).find(" in module ") == std::string::npos) ++r;
        ASSERT_LE(r, 22) << "no report on the screen";
        EXPECT_TRUE(is_report(w.trimmed_row(r), message));
        if (!note.empty()) {
            EXPECT_EQ(w.trimmed_row(++r), note);
        }
        EXPECT_EQ(w.trimmed_row(r + 1), "");
        EXPECT_EQ(w.trimmed_row(r + 2), "Hit any key to return to system");
        EXPECT_EQ(occurrences(w.terminal.out, " in module "), 1u);
        EXPECT_GE(w.terminal.restores, 1);
        const std::string visible = "\x1b[?25h";
        EXPECT_EQ(w.terminal.out.substr(w.terminal.out.size() - visible.size()), visible);
    }

    fs::path home_;
    support::TempDir dir_;
    std::string path_;
    std::vector<std::uint8_t> image_;
};

TEST_P(FaultSweep, EachFileOperationFailing) {
    // The clean run: the operations to fail, and proof that the session does its edits.
    std::vector<Files::Call> clean;
    {
        support::World w(on_terminal());
        ASSERT_EQ(run(w), 0);
        clean = w.files.calls;
        auto after = mksave::read_save_file(path_);
        EXPECT_EQ(mksave::inventory_of(after, 1).codes,
                  (std::vector<std::uint8_t>{17, 20, 0, 17, 200}));
        for (int slot = 1; slot <= mksave::Slots; ++slot)
            EXPECT_TRUE(mksave::slot_consistent(after, slot)) << slot;
        EXPECT_EQ(after, replayed(clean, clean.size()));
        EXPECT_FALSE(w.terminal.raw);
        EXPECT_EQ(edit_spans(clean).size(), 3u);
    }
    for (std::size_t k = 1; k <= clean.size(); ++k) {
        const Op op = clean[k - 1].op;
        for (const ErrorClass& c : Classes) {
            // Only a write can store fewer bytes than asked.
            if (c.error == FileError::NothingStored && op != Op::Write) continue;
            SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(clean.size()) +
                         " (" + name_of(op) + "), " + c.name);
            support::World w(on_terminal());
            w.files.faults.push_back({std::nullopt, static_cast<int>(k), c.error});
            EXPECT_EQ(run(w), 0);

            const auto& calls = w.files.calls;
            ASSERT_GE(calls.size(), k);
            ASSERT_EQ(calls[k - 1].op, op) << "the session took another way before the fault";
            ASSERT_TRUE(failed(calls[k - 1]));

            // Releasing a lock that closing releases anyway is no failure of the session, and a
            // lock that another holder keeps for a moment is tried again.
            if (op == Op::Lock &&
                (clean[k - 1].lock == plat::LockKind::Unlock || c.error == FileError::Conflict)) {
                EXPECT_EQ(occurrences(w.terminal.out, " in module "), 0u);
                EXPECT_EQ(mksave::read_save_file(path_), replayed(clean, clean.size()));
                continue;
            }

            // Reading and writing refused at opening: the save opens for writing only, and
            // its first read is refused.
            const bool fallback = op == Op::Open && (c.error == FileError::AccessRefused ||
                                                     c.error == FileError::WriteProtected);
            std::size_t last_failed = k - 1;
            for (std::size_t i = k; i < calls.size(); ++i)
                if (failed(calls[i])) last_failed = i;
            if (fallback) {
                ASSERT_EQ(calls[k].op, Op::Open);
                EXPECT_EQ(calls[k].access, FileAccess::WriteOnly);
                EXPECT_EQ(calls[last_failed].op, Op::Read);
                expect_report(w, "Path/File access error");
            } else {
                EXPECT_EQ(last_failed, k - 1) << "a further operation failed";
                // Both copies written and only their last sync failed: the edit stands.
                bool last_sync = false;
                for (auto [first, last] : edit_spans(clean)) last_sync = last_sync || k - 1 == last;
                expect_report(w, expected_message(op, c),
                              last_sync ? "The edit was written but may not be on the disk" : "");
            }
            EXPECT_FALSE(w.terminal.raw);
            // Nothing after the failure but putting back what the edit wrote (with the file's
            // length) and closing, and every descriptor opened is closed.
            for (std::size_t i = last_failed + 1; i < calls.size(); ++i) {
                const Op after = calls[i].op;
                EXPECT_TRUE(after == Op::Close || after == Op::Write || after == Op::Sync ||
                            after == Op::Size || after == Op::SetSize)
                    << "operation " << i + 1;
            }
            std::size_t opened = 0;
            for (const auto& call : w.files.calls)
                opened += (call.op == Op::Open || call.op == Op::Create) && call.result.ok();
            EXPECT_EQ(w.files.of(Op::Close).size(), opened);

            // The whole edits made before the failing operation, and nothing of its own.
            EXPECT_EQ(mksave::read_save_file(path_), after_failure_of(clean, k - 1));
            EXPECT_EQ(mksave::read_save_file(path_), replayed(calls, calls.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "OnTheTerminal" : "Redirected"; });

} // namespace
