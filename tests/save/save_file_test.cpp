/*
 * Exercises the save module's file layer (preparing names, opening, reading and writing single
 * bytes, closing, choosing messages) on real files in a temporary folder, with platform parts in
 * between that record calls and fail on request. The usual path is to put bytes on disk, open the
 * save, act on it, and then compare the recorded calls, the bytes left behind and the run error
 * that stop caught. The open save belongs to the save module and not to the fixture, so tests that
 * open several in turn close one, or let a run error end it, before the next. Faults for reads,
 * writes and closes are set after the open, so that the open itself goes through. The last part
 * checks tables of failures against their messages, first through injected faults and then from
 * errno values.
 */
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <variant>

#include "mksave_lib.hpp"
#include "platform/posix/files.hpp"
#include "save/save_file.hpp"
#include "save_test_support.hpp"

namespace {

using Op = plat::fake::FaultyFiles::Op;
using plat::FileAccess;
using plat::FileError;
namespace msg = con::msg;
using savetest::stop_key;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the bytes
// are there before the caller opens the file. An existing file is cut to the new content.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads with the sample-save library and not with save::read_byte. The string is built from an
// iterator range, so zero bytes are kept, which the checks on files that have grown depend on.
std::string contents(const std::string& path) {
    auto v = mksave::read_save_file(path);
    return {v.begin(), v.end()};
}

// A fresh program on fake platform parts (real file calls), working in a temporary folder.
class SaveFileTest : public ::testing::Test {
  protected:
    support::World w{false};
    savetest::TempDir dir;
    // Taken while the fixture is constructed, before SetUp moves away. The current folder belongs
    // to the whole process, so it has to be put back for later tests.
    std::filesystem::path old_cwd = std::filesystem::current_path();

    // Relative names typed in the tests resolve inside the temporary folder from here on.
    void SetUp() override { std::filesystem::current_path(dir.path()); }
    // GoogleTest runs this before the fixture's members are destroyed, also after a failed ASSERT,
    // so the process no longer stands in the temporary folder when dir goes.
    void TearDown() override { std::filesystem::current_path(old_cwd); }

    // Gives the run error that ended body. Nothing is returned both when body simply returns and
    // when it ends the program without an error, so comparing with std::nullopt means "no failure"
    // and does not tell these two apart.
    std::optional<con::RunError> stop(const std::function<void()>& body) {
        return stop_key(w, body);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// ---- reading and writing ----------------------------------------------------------------

TEST_F(SaveFileTest, ReadsEachPositionInOneReadZeroPastTheEnd) {
    // Positions count from 1 and offsets from 0: position 5 is offset 4, the last of the five
    // bytes, and position 6 is the first one past the end.
    write_file(file("s.gsv"), "ABCDE");
    save::open_save_file(file("s.gsv"));
    EXPECT_EQ(save::read_byte(1), 'A');
    EXPECT_EQ(save::read_byte(5), 'E');
    EXPECT_EQ(save::read_byte(6), 0);
    EXPECT_EQ(save::read_byte(100000), 0);
    EXPECT_EQ(save::read_byte(0x7FFFFFFF), 0);
    // Five reads asked for and five recorded: the zero past the end comes from a read that was
    // really tried, not from a check of the size beforehand. The largest position, 0x7FFFFFFF, has
    // to arrive as offset 0x7FFFFFFE.
    auto reads = w.files.of(Op::Read);
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[0].offset, 0);
    EXPECT_EQ(reads[1].offset, 4);
    EXPECT_EQ(reads[2].offset, 5);
    EXPECT_EQ(reads[4].offset, 0x7FFFFFFE);
    // Reading far past the end must not make the file grow.
    EXPECT_EQ(contents(file("s.gsv")), "ABCDE");
}

TEST_F(SaveFileTest, WritesChangeOneByteAndGrowTheFileToIt) {
    write_file(file("s.gsv"), "ABCDE");
    save::open_save_file(file("s.gsv"));
    save::write_byte(3, 'x');
    EXPECT_EQ(contents(file("s.gsv")), "ABxDE");
    // Position 15 is offset 14. The file has five bytes, so offsets 5 to 13 become a gap of nine
    // zeros before the z, fifteen bytes in all.
    save::write_byte(15, 'z');
    EXPECT_EQ(contents(file("s.gsv")), std::string("ABxDE") + std::string(9, '\0') + "z");
    // Only two writes are recorded, so the gap is not filled by zeros written one at a time.
    auto writes = w.files.of(Op::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].offset, 2);
    EXPECT_EQ(writes[1].offset, 14);
    EXPECT_EQ(writes[1].byte, 'z');
}

TEST_F(SaveFileTest, PositionsBelowOneAreRefusedAndTouchNothing) {
    write_file(file("s.gsv"), "ABCDE");
    // Zero is the nearest refused position; it would become offset -1 if it were let through.
    for (save::Position p : {0, -1, -32768}) {
        SCOPED_TRACE(p);
        save::open_save_file(file("s.gsv"));
        EXPECT_EQ(stop([&] { save::read_byte(p); }), msg::BadRecordNumber);
        // Opened again because the run error just caught has ended the previous run, and an open
        // save is needed for the write to be refused for its position alone.
        save::open_save_file(file("s.gsv"));
        EXPECT_EQ(stop([&] { save::write_byte(p, 1); }), msg::BadRecordNumber);
    }
    // The refusal comes before any platform call, so a bad position can neither read nor change
    // the file.
    EXPECT_TRUE(w.files.of(Op::Read).empty());
    EXPECT_TRUE(w.files.of(Op::Write).empty());
    EXPECT_EQ(contents(file("s.gsv")), "ABCDE");
    EXPECT_NE(w.terminal.out.find("Bad record number"), std::string::npos);
}

TEST_F(SaveFileTest, ByteToCharTakesZeroTo255Only) {
    EXPECT_EQ(save::byte_to_char(0), 0);
    EXPECT_EQ(save::byte_to_char(255), 255);
    // Cut down to one byte, 256 would become 0 and -1 would become 255, so both would pass
    // unnoticed if the range were not checked first.
    for (std::int16_t c : {256, -1, 32767, -32768}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(stop([&] { save::byte_to_char(c); }), msg::IllegalFunctionCall);
    }
}

// ---- preparing the name -----------------------------------------------------------------

struct NameCase {
    // One typed name and what prepare_name must make of it: a string when the name is accepted, a
    // run error when it is refused.
    std::string name;
    std::variant<std::string, con::RunError> outcome; // the full name relative to "/cwd"
};

// Turns either outcome into text, so that a failed comparison prints something readable. The
// quotes around a name keep it apart from the text of a message, so equal texts mean the same kind
// of outcome and the same value.
std::string show(const std::variant<std::string, con::RunError>& v) {
    if (auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    return "message " + std::to_string(con::key_of(std::get<con::RunError>(v)));
}

TEST_F(SaveFileTest, NameRules) {
    // Asked of the system after SetUp has moved there, since this is the folder that relative
    // names are completed with.
    const std::string cwd = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::path(cwd).parent_path().string();
    // Builds the longest accepted name, PATH_MAX - 1 characters, because PATH_MAX counts the
    // closing zero. With PATH_MAX at 4096 the loop stops at 1 + 818 * 5 = 4091 and four x make it
    // 4095. The loop cannot go beyond 4094, so at least one x follows the last slash. The parts
    // are short, so only the total length is put to the test.
    std::string long_ok = "/";
    while (long_ok.size() < PATH_MAX - 1 - 5) long_ok += "abcd/";
    long_ok += std::string(PATH_MAX - 1 - long_ok.size(), 'x');
    ASSERT_EQ(long_ok.size(), std::size_t{PATH_MAX - 1});

    // Order and detail matter here. A device name counts only with its colon, so "lpt1" is an
    // ordinary file, while "lpt4:" is neither a known device nor a single drive letter. The name
    // with a zero byte needs its explicit length, or the literal would end at the zero. Dots may
    // move between folders but not above the root, and a part may not begin with a dot or hold two
    // of them. A separator at the end is kept, which lets the open see that a folder was meant.
    const std::vector<NameCase> cases = {
        {"", msg::BadFileNameOrNumber},
        // devices
        {"lpt1:", msg::BadFileMode},
        {"LPT2:x", msg::BadFileMode},
        {"lpt3:", msg::BadFileMode},
        {"kybd:", msg::BadFileMode},
        {"Scrn:", msg::BadFileMode},
        {"cons:", msg::BadFileMode},
        {"com1:9600,n,8,1", msg::BadFileMode},
        {"com2:", msg::BadFileMode},
        {"pipe:x", msg::DeviceUnavailable},
        {"PIPE:", msg::DeviceUnavailable},
        {"lpt1", cwd + "/lpt1"},
        {"lpt4:", msg::BadFileName},
        // drive letters
        {"e:x", msg::DeviceUnavailable},
        {"c:\\save.gsv", msg::DeviceUnavailable},
        {"a:", msg::DeviceUnavailable},
        // refused characters
        {"*.gsv", msg::BadFileName},
        {"a?b", msg::BadFileName},
        {"a<b.gsv", msg::BadFileName},
        {std::string("a\0b", 3), msg::BadFileName},
        {"a\x1f", msg::BadFileName},
        {"tab\there", msg::BadFileName},
        // dot rules
        {".gsv", msg::BadFileName},
        {"..x", msg::BadFileName},
        {".../a", msg::BadFileName},
        {"a.b.c", msg::BadFileName},
        {"sub/.hidden", msg::BadFileName},
        {"/..", msg::BadFileName},
        {"/a/../..", msg::BadFileName},
        {"./a", cwd + "/a"},
        {"sub/../a", cwd + "/a"},
        {"sub/./a.gsv", cwd + "/sub/a.gsv"},
        {"../up.gsv", parent + "/up.gsv"},
        // no capitals, no shortening, separators either way
        {"abcdefghij", cwd + "/abcdefghij"},
        {"abcdefghij.gsv", cwd + "/abcdefghij.gsv"},
        {"save.gsvx", cwd + "/save.gsvx"},
        {"Save.GSV", cwd + "/Save.GSV"},
        {"a b.gsv", cwd + "/a b.gsv"},
        {"a.", cwd + "/a."},
        {"sub\\save.gsv", cwd + "/sub/save.gsv"},
        {"sub//save.gsv", cwd + "/sub/save.gsv"},
        {"/tmp/x.gsv", "/tmp/x.gsv"},
        {"\\tmp\\x.gsv", "/tmp/x.gsv"},
        {"sub/", cwd + "/sub/"},
        {"/", "/"},
        // code page 437 to UTF-8: 130 is e acute
        {"caf\x82.gsv", cwd + "/caf\xc3\xa9.gsv"},
        // the platform's limit on the full name
        {long_ok, long_ok},
        {long_ok + "y", msg::BadFileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        // prepare_name returns a refusal as a value and does not stop the run, so the cases can
        // follow one another without stop.
        auto got = save::prepare_name(c.name);
        EXPECT_EQ(show(got), show(c.outcome));
    }
    // Each of the refused punctuation characters, in the middle of a name.
    for (char c : std::string_view("\"+,:;<=>[]|*?")) {
        // Two letters stand before the character, so that with a colon the name "ab:d.gsv" cannot
        // be taken for a drive letter and is refused for the character itself.
        std::string name = std::string("ab") + c + "d.gsv";
        SCOPED_TRACE(name);
        EXPECT_EQ(show(save::prepare_name(name)), show(msg::BadFileName));
    }
}

// The same rules on a platform with drive letters, a current folder per drive, backslashes
// and a shorter limit: all of that comes from the platform, none of it from the rules.
TEST(NameRulesOnDrives, EachDriveHasItsOwnFolderAndRoot) {
    plat::fake::FakePlatform fakes;
    plat::fake::NameOnlyFiles names;
    names.separator_char = '\\';
    // The limit counts the drive and root too: "C:\" and 256 characters make 259 and pass, and one
    // character more is refused.
    names.longest = 259;
    // The zero key gives the folder for names without a drive, the letters give one for each
    // drive. An entry holds the root and then the folders below it. There is no X, so names on
    // "x:" are refused even when they start at the root. Keys are capitals, while the cases also
    // type small letters.
    names.folders = {{'\0', {"C:\\", {"saves"}}},
                     {'C', {"C:\\", {"saves"}}},
                     {'D', {"D:\\", {"games", "vero"}}}};
    // Declared after names and fakes, so it is destroyed before them and the platform does not
    // keep pointing at a files part that is gone.
    plat::fake::Swap swap(&plat::Platform::files, names);
    const std::string c256 = "C:\\" + std::string(256, 'x');
    // A name after a bare "d:" starts in that drive's current folder, so "D:..\x.gsv" climbs from
    // games\vero to games. With a separator after the colon it starts at the root, and ".." from
    // there is refused. Forward slashes come out as the platform's own separator.
    const std::vector<NameCase> cases = {
        {"save.gsv", "C:\\saves\\save.gsv"},
        {"d:save.gsv", "D:\\games\\vero\\save.gsv"},
        {"D:..\\x.gsv", "D:\\games\\x.gsv"},
        {"d:", "D:\\games\\vero"},
        {"d:/", "D:\\"},
        {"c:\\top.gsv", "C:\\top.gsv"},
        {"\\top.gsv", "C:\\top.gsv"},
        {"/a/b/", "C:\\a\\b\\"},
        {"x:save.gsv", msg::DeviceUnavailable},
        {"x:\\save.gsv", msg::DeviceUnavailable},
        {"d:\\..", msg::BadFileName},
        {"lpt1:", msg::BadFileMode},
        {"\\" + std::string(256, 'x'), c256},
        {"\\" + std::string(257, 'x'), msg::BadFileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        EXPECT_EQ(show(save::prepare_name(c.name)), show(c.outcome));
    }
}

TEST_F(SaveFileTest, ARelativeNameNeedsTheCurrentFolder) {
    // Without a current folder a relative name cannot be completed, whatever the reason the
    // platform gives: NotFound is reported as DeviceUnavailable and not as a missing path.
    w.files.faults.push_back({Op::CurrentFolder, 1, FileError::NotFound});
    EXPECT_EQ(show(save::prepare_name("save.gsv")), show(msg::DeviceUnavailable));
    // A name from the root does not depend on the current folder and still goes through.
    EXPECT_EQ(show(save::prepare_name("/abs.gsv")), show(std::string("/abs.gsv")));
    // Assigned and not added, so the list holds just this one fault, whatever is left of the
    // first.
    w.files.faults = {{Op::CurrentFolder, 1, FileError::NotFound}};
    EXPECT_EQ(stop([] { save::open_save_file("save.gsv"); }), msg::DeviceUnavailable);
    EXPECT_FALSE(std::filesystem::exists(file("save.gsv")));
}

TEST_F(SaveFileTest, ARefusedNameStopsBeforeTheFileSystemIsAsked) {
    EXPECT_EQ(stop([] { save::open_save_file(""); }), msg::BadFileNameOrNumber);
    EXPECT_EQ(stop([] { save::open_save_file("lpt1:"); }), msg::BadFileMode);
    EXPECT_EQ(stop([] { save::open_save_file("a<b.gsv"); }), msg::BadFileName);
    // The name is judged in full first. If the open were tried before that, a refused name could
    // end up being created as a new file.
    EXPECT_TRUE(w.files.of(Op::Open).empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---- opening ----------------------------------------------------------------------------

TEST_F(SaveFileTest, OpensForReadingAndWritingWithoutCreating) {
    write_file(file("s.gsv"), "A");
    save::open_save_file("s.gsv");
    EXPECT_FALSE(w.files_all_closed());
    auto opens = w.files.of(Op::Open);
    ASSERT_EQ(opens.size(), 1u);
    // The recorded name is the full path although "s.gsv" was typed, so it is the result of the
    // name preparation that reaches the platform.
    EXPECT_EQ(opens[0].name, file("s.gsv"));
    EXPECT_EQ(opens[0].access, FileAccess::ReadWrite);
    // A file that is there must not pass through Create, which is kept for names that are not
    // found.
    EXPECT_TRUE(w.files.of(Op::Create).empty());
    save::close_save_file();
    EXPECT_TRUE(w.files_all_closed());
    save::close_save_file(); // nothing to do the second time
    EXPECT_EQ(w.files.of(Op::Close).size(), 1u);
}

TEST_F(SaveFileTest, AMissingNameIsCreatedEmptyAndStays) {
    save::open_save_file("new.gsv");
    EXPECT_EQ(save::read_byte(1), 0);
    EXPECT_EQ(save::read_byte(79), 0);
    // Ending the program closes the save as well; this is the last Close in the trace below. No
    // error may come of it.
    EXPECT_EQ(stop(con::end_program), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(file("new.gsv")));
    EXPECT_EQ(std::filesystem::file_size(file("new.gsv")), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(file("new.gsv").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back by the next line.
    // With a mask of 022 the expected rights are 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Created apart, closed, then opened as any existing file.
    std::vector<Op> trace;
    // Reads and the folder sync are left out, so the trace shows only how handles come and go.
    for (const auto& c : w.files.calls)
        if (c.op == Op::Open || c.op == Op::Create || c.op == Op::Close) trace.push_back(c.op);
    // The first Open finds nothing and yields no handle, so no Close belongs to it. The two Closes
    // go with the Create and with the second Open.
    EXPECT_EQ(trace, (std::vector<Op>{Op::Open, Op::Create, Op::Close, Op::Open, Op::Close}));
    auto opens = w.files.of(Op::Open);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].result, FileError::NotFound);
    EXPECT_EQ(opens[1].access, FileAccess::ReadWrite);
}

struct CaseMatch {
    // Files put in the folder beforehand, each holding the single byte X.
    std::vector<std::string> present;
    std::string typed;
    std::string opened; // the file whose bytes are read
    bool created;       // the typed name made anew
};

TEST_F(SaveFileTest, ANameInAnotherCaseOpensTheOneMatchingFile) {
    // A match in another case counts only when it is the one match. With both "SAVE.GSV" and
    // "Save.gsv" there and neither spelled as typed, no choice is made between them and "save.gsv"
    // is created. In a path the last part is matched inside its own folder.
    const CaseMatch cases[] = {
        {{"SAVE.GSV"}, "save.gsv", "SAVE.GSV", false},
        {{"Save.Gsv", "other.gsv"}, "SAVE.gsv", "Save.Gsv", false},
        {{"SAVE.GSV", "Save.gsv"}, "save.gsv", "save.gsv", true},
        {{"other.gsv"}, "save.gsv", "save.gsv", true},
        {{"sub/SAVE.GSV"}, "sub/save.gsv", "sub/SAVE.GSV", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case has a folder of its own, since files left by another case could match the
        // typed name too.
        savetest::TempDir here;
        std::filesystem::current_path(here.path());
        std::filesystem::create_directory(here.file("sub"));
        for (const auto& p : c.present) write_file(here.file(p), "X");
        save::open_save_file(c.typed);
        // Writing at position 2 shows which file was opened: one that was there becomes "Xw", a
        // new empty one becomes a zero byte and w.
        save::write_byte(2, 'w');
        save::close_save_file();
        EXPECT_EQ(contents(here.file(c.opened)), c.created ? std::string("\0w", 2) : "Xw");
        for (const auto& p : c.present) {
            if (p != c.opened) {
                EXPECT_EQ(contents(here.file(p)), "X") << p;
            }
        }
        // When another spelling was opened, the typed name must not have appeared beside it.
        EXPECT_EQ(std::filesystem::exists(here.file(c.typed)), c.created || c.typed == c.opened);
        // Leaves the case's folder before it is destroyed at the end of this pass.
        std::filesystem::current_path(dir.path());
    }
}

TEST_F(SaveFileTest, FoldersAndMissingFoldersAreRefused) {
    std::filesystem::create_directory(file("sub"));
    write_file(file("plain.gsv"), "X");
    // A folder that is there gives PathFileAccessError, with or without a separator at the end.
    // When something before the last separator is not there, or is a plain file used as a folder,
    // the answer is PathNotFound.
    struct {
        std::string name;
        con::RunError expected;
    } cases[] = {
        {"sub", msg::PathFileAccessError},  {"sub/", msg::PathFileAccessError},
        {"/", msg::PathFileAccessError},    {".", msg::PathFileAccessError},
        {"nodir/x.gsv", msg::PathNotFound}, {"nodir/", msg::PathNotFound},
        {"plain.gsv/x", msg::PathNotFound}, {"sub/deeper/x.gsv", msg::PathNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stop([&] { save::open_save_file(c.name); }), c.expected);
    }
    // A failed open must not make the folders that the name lacks.
    EXPECT_FALSE(std::filesystem::exists(file("nodir")));
    EXPECT_TRUE(std::filesystem::is_empty(file("sub")));
}

TEST_F(SaveFileTest, AReadOnlyFileOpensAndItsFirstWriteFails) {
    write_file(file("ro.gsv"), "ABC");
    // The refusals are injected and not made with permission bits, because a test run as root
    // would get past those.
    w.files.refused_access = {{FileAccess::ReadWrite, FileError::AccessRefused},
                              {FileAccess::WriteOnly, FileError::AccessRefused}};
    save::open_save_file("ro.gsv");
    auto opens = w.files.of(Op::Open);
    // The order of the tries is part of the rule: both ways, then writing only, then reading only.
    // The open succeeds on the third, and the lack of write access is reported only once a write
    // is asked for.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].access, FileAccess::ReadWrite);
    EXPECT_EQ(opens[1].access, FileAccess::WriteOnly);
    EXPECT_EQ(opens[2].access, FileAccess::ReadOnly);
    EXPECT_EQ(save::read_byte(2), 'B');
    EXPECT_EQ(stop([] { save::write_byte(1, 'z'); }), msg::PathFileAccessError);
    EXPECT_EQ(contents(file("ro.gsv")), "ABC");
}

TEST_F(SaveFileTest, AWriteOnlyFileOpensAndItsFirstReadFails) {
    write_file(file("wo.gsv"), "ABC");
    // Only the first try is refused, so the second, for writing only, succeeds and reading only is
    // not reached.
    w.files.refused_access = {{FileAccess::ReadWrite, FileError::NotPermitted}};
    save::open_save_file("wo.gsv");
    save::write_byte(1, 'z');
    EXPECT_EQ(stop([] { save::read_byte(1); }), msg::PathFileAccessError);
    EXPECT_EQ(contents(file("wo.gsv")), "zBC");
}

TEST_F(SaveFileTest, WriteProtectedMediumReadsButRefusesWrites) {
    write_file(file("ro.gsv"), "ABC");
    w.files.refused_access = {{FileAccess::ReadWrite, FileError::WriteProtected},
                              {FileAccess::WriteOnly, FileError::WriteProtected}};
    save::open_save_file("ro.gsv");
    EXPECT_EQ(save::read_byte(1), 'A');
    // The handle can only read, as in the read-only test, but the opens were refused for another
    // reason, and that decides the message: PermissionDenied here, PathFileAccessError there.
    EXPECT_EQ(stop([] { save::write_byte(1, 'z'); }), msg::PermissionDenied);
    EXPECT_EQ(contents(file("ro.gsv")), "ABC");
}

TEST_F(SaveFileTest, RefusedAllThreeWays) {
    write_file(file("no.gsv"), "ABC");
    w.files.refused_access = {{FileAccess::ReadWrite, FileError::AccessRefused},
                              {FileAccess::WriteOnly, FileError::AccessRefused},
                              {FileAccess::ReadOnly, FileError::AccessRefused}};
    EXPECT_EQ(stop([] { save::open_save_file("no.gsv"); }), msg::PathFileAccessError);
    // Only the reason of the last try, for reading only, changes, and the message changes with it:
    // when all three fail, the last failure is the one reported.
    w.files.refused_access.back().second = FileError::Conflict;
    EXPECT_EQ(stop([] { save::open_save_file("no.gsv"); }), msg::PermissionDenied);
}

TEST_F(SaveFileTest, ACharacterDeviceIsReadAndWrittenInSequence) {
    save::open_save_file("/dev/null");
    // A character device is switched to pass bytes unchanged as part of opening, which is not done
    // for a regular file.
    EXPECT_EQ(w.files.of(Op::MakeRaw).size(), 1u);
    EXPECT_EQ(save::read_byte(500), 0);
    save::write_byte(7, 'x');
    save::sync_save_file(); // nothing to make durable on a device: not a failure
    auto reads = w.files.of(Op::Read);
    auto writes = w.files.of(Op::Write);
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(writes.size(), 1u);
    // A device has no positions, so the requested 500 and 7 are not turned into offsets 499 and 6;
    // both calls ask for the next byte.
    EXPECT_EQ(reads[0].offset, plat::NextByte);
    EXPECT_EQ(writes[0].offset, plat::NextByte);
}

TEST_F(SaveFileTest, ADeviceThatAltersBytesIsRefused) {
    // If the device cannot be made to pass bytes unchanged, the open must fail, since bytes
    // altered on the way would spoil the save.
    w.files.faults.push_back({Op::MakeRaw, 1, FileError::DeviceError});
    EXPECT_EQ(stop([] { save::open_save_file("/dev/null"); }), msg::DeviceIOError);
}

// ---- kinds of file ----------------------------------------------------------------------

struct KindCase {
    std::string what;
    // Makes the file named save.gsv in the folder; false when this system cannot have one.
    std::function<bool(const std::string& folder)> make;
    bool opens; // else "Bad file mode"
    // Refusals in force while the file is opened. The empty default lets most rows leave it out.
    std::vector<std::pair<FileAccess, FileError>> refused_access = {};
};

// Making a device node usually needs special rights. Without them mknod fails, this gives false
// and the case is skipped.
bool make_block_device(const std::string& at, dev_t dev) {
    return ::mknod(at.c_str(), S_IFBLK | 0600, dev) == 0;
}

// The device number of a loop device that is there, which opens. (Not a disk's: should
// the refusal fail, nothing of a disk is at stake.)
std::optional<dev_t> present_block_device() {
    struct stat st {};
    // st_rdev is the number of the device that the node stands for; st_dev would be that of the
    // file system holding the node.
    if (::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
    return std::nullopt;
}

// The helpers are captured by value because the returned functions run after this one has ended;
// captured by reference they would refer to locals that are gone.
std::vector<KindCase> kind_cases() {
    auto save = [](const std::string& folder) { return folder + "/save.gsv"; };
    auto fifo = [=](const std::string& f) { return ::mkfifo(save(f).c_str(), 0666) == 0; };
    return {
        {"a symbolic link to a regular file",
         [=](const std::string& f) {
             // The link's target is a relative name, which the system resolves from the link's own
             // folder and not from the current one.
             write_file(f + "/real.gsv", "ABC");
             return ::symlink("real.gsv", save(f).c_str()) == 0;
         },
         true},
        {"a symbolic link to a character device",
         [=](const std::string& f) { return ::symlink("/dev/null", save(f).c_str()) == 0; }, true},
        {"a FIFO", fifo, false},
        // Opened for reading only, a FIFO would wait for a writer.
        {"a FIFO that may only be read",
         fifo,
         false,
         {{FileAccess::ReadWrite, FileError::AccessRefused},
          {FileAccess::WriteOnly, FileError::AccessRefused}}},
        {"a socket",
         [=](const std::string& f) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             const std::string path = save(f);
             if (fd < 0) return false;
             // sun_path is a short fixed array. The strict comparison leaves room for the closing
             // zero, which the zeroed addr supplies. A path that is too long copies nothing and
             // skips the bind, so the case counts as one that cannot be made.
             bool bound = path.size() < sizeof addr.sun_path;
             path.copy(addr.sun_path, bound ? path.size() : 0);
             bound = bound && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd); // the name stays, and cannot be opened
             return bound;
         },
         false},
        // Opens, when the device is there.
        {"a block device",
         [=](const std::string& f) {
             auto dev = present_block_device();
             return dev && make_block_device(save(f), *dev);
         },
         false},
        // A device number no driver serves: the open fails before the kind is known.
        {"a block device without a driver",
         [=](const std::string& f) { return make_block_device(save(f), makedev(0, 0)); }, false},
        {"a symbolic link to a block device",
         [=](const std::string& f) {
             auto dev = present_block_device();
             return dev && make_block_device(f + "/disk", *dev) &&
                    ::symlink("disk", save(f).c_str()) == 0;
         },
         false},
    };
}

TEST_F(SaveFileTest, OnlyRegularFilesAndCharacterDevicesAreSaves) {
    for (const KindCase& c : kind_cases()) {
        SCOPED_TRACE(c.what);
        savetest::TempDir here;
        // What can be made depends on the system and on the rights of the run, so such a case is
        // reported and passed over, not counted as a failure.
        if (!c.make(here.path())) {
            std::cout << "[ skip ] " << c.what << ": cannot be made here\n";
            continue;
        }
        // Calls and refusals start afresh for each case, or the counts below would include those
        // of earlier kinds.
        w.files.calls.clear();
        w.files.refused_access = c.refused_access;
        if (c.opens) {
            save::open_save_file(here.file("save.gsv"));
            EXPECT_FALSE(w.files_all_closed());
            save::close_save_file();
        } else {
            EXPECT_EQ(stop([&] { save::open_save_file(here.file("save.gsv")); }), msg::BadFileMode);
            // A refused file must stay untouched: no byte is read or written, and no settings are
            // changed.
            for (Op op : {Op::Read, Op::Write, Op::MakeRaw}) EXPECT_TRUE(w.files.of(op).empty());
        }
        // Counts the handles really obtained, each of which needs its Close, also when the file is
        // refused after it was opened. When the open itself fails, as for the device without a
        // driver, neither side counts anything.
        std::size_t opened = 0;
        for (const auto& call : w.files.calls)
            opened += (call.op == Op::Open || call.op == Op::Create) && call.result.ok();
        EXPECT_EQ(w.files.of(Op::Close).size(), opened);
    }
}

// A terminal named as the save passes bytes unchanged while it is open, and has its own
// settings back however the program ends.
TEST_F(SaveFileTest, ATerminalAsTheSaveGetsItsSettingsBack) {
    // Three ways for a save to end: closed by a call, by the normal end of the program, and by a
    // run error from a failed write.
    const std::function<void()> ends[] = {
        [] { save::close_save_file(); },
        [this] { EXPECT_EQ(stop(con::end_program), std::nullopt); },
        [this] {
            w.files.faults.push_back({Op::Write, 1, FileError::DeviceError});
            EXPECT_EQ(stop([] { save::write_byte(1, 'x'); }), msg::DeviceIOError);
        },
    };
    for (const auto& end : ends) {
        // The test keeps its own handle on the slave side, so that it can still read the
        // terminal's settings after the save is closed.
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const std::string name = ::ttyname(slave);
        termios before{};
        ::tcgetattr(slave, &before);
        // Line mode has to be on beforehand, or finding it off during the save would prove
        // nothing.
        ASSERT_TRUE(before.c_lflag & ICANON);
        save::open_save_file(name);
        termios during{};
        ::tcgetattr(slave, &during);
        // Line mode would hold bytes back until a line is complete, and echo would send them back;
        // both must be off while the save is open.
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0); // reads wait for the device
        end();
        termios after{};
        ::tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_TRUE(w.files_all_closed());
        w.files.faults.clear();
        ::close(slave);
        ::close(master);
    }
}

// ---- the folder of a new save -----------------------------------------------------------

TEST_F(SaveFileTest, ANewSaveHasItsFolderSyncedOnce) {
    std::filesystem::create_directory(file("sub"));
    write_file(file("old.gsv"), "A");
    write_file(file("sub/CASE.GSV"), "A");
    struct {
        std::string name;
        // The folders whose sync is expected, in order; an empty list stands for a file that was
        // already there.
        std::vector<std::string> synced;
    } cases[] = {
        {"new.gsv", {dir.path()}},
        {"sub/new.gsv", {file("sub")}},
        {"old.gsv", {}},
        {"sub/case.gsv", {}}, // the save that is there, in another case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.files.calls.clear();
        save::open_save_file(c.name);
        std::vector<std::string> synced;
        // On POSIX, making a file durable does not by itself make its entry in the folder durable,
        // so a new save needs the folder synced too.
        for (const auto& call : w.files.of(Op::SyncFolder)) synced.push_back(call.name);
        EXPECT_EQ(synced, c.synced);
        if (!synced.empty()) {
            // After the new file is there, and before it is opened for the edits.
            const auto& calls = w.files.calls;
            auto at = std::find_if(calls.begin(), calls.end(),
                                   [](const auto& call) { return call.op == Op::SyncFolder; });
            // Stops the test here unless two calls come before the sync; otherwise the iterators
            // below would step in front of the first call.
            ASSERT_GE(at - calls.begin(), 2);
            EXPECT_EQ((at - 1)->op, Op::Close);
            EXPECT_EQ((at - 2)->op, Op::Create);
            ASSERT_NE(at + 1, calls.end());
            EXPECT_EQ((at + 1)->op, Op::Open);
        }
        save::close_save_file();
    }
}

TEST_F(SaveFileTest, AFailedFolderSyncIsReportedAsAFailedSync) {
    struct {
        FileError error;
        std::optional<con::RunError> expected; // nothing: no failure
    } cases[] = {
        {FileError::DeviceError, msg::DeviceIOError},
        {FileError::MediumFull, msg::DiskFull},
        {FileError::NotSupported, std::nullopt}, // a file system that cannot sync a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        // Only a new save has its folder synced, so the file left by the previous case has to go.
        // Removing a name that is not there is no error, which covers the first pass.
        std::filesystem::remove(file("new.gsv"));
        w.files.faults = {{Op::SyncFolder, 1, c.error}};
        // The close is part of the body so that the case without a failure does not leave the save
        // open for the next one.
        EXPECT_EQ(stop([] {
                      save::open_save_file("new.gsv");
                      save::close_save_file();
                  }),
                  c.expected);
    }
}

TEST_F(SaveFileTest, AFullMediumClosesTheFileBeforeTheReport) {
    write_file(file("s.gsv"), "ABC");
    save::open_save_file("s.gsv");
    // A write that reports no error but stores nothing is treated as a full medium, and must not
    // be taken for success.
    w.files.faults.push_back({Op::Write, 1, FileError::NothingStored});
    EXPECT_EQ(stop([] { save::write_byte(2, 'z'); }), msg::DiskFull);
    ASSERT_GE(w.files.calls.size(), 2u);
    auto last = w.files.calls.end();
    EXPECT_EQ((last - 2)->op, Op::Write);
    EXPECT_EQ((last - 1)->op, Op::Close); // closed once, before the report
    EXPECT_EQ(w.files.of(Op::Close).size(), 1u);
    EXPECT_EQ(contents(file("s.gsv")), "ABC");
}

TEST_F(SaveFileTest, AFailingCloseIsReportedAndCountsAsClosed) {
    write_file(file("s.gsv"), "ABC");
    save::open_save_file("s.gsv");
    w.files.faults.push_back({Op::Close, 1, FileError::DeviceError});
    EXPECT_EQ(stop(con::end_program), msg::DeviceIOError);
    // A close that failed is not tried again. On Linux the descriptor is released even then, and
    // its number may already belong to another file.
    EXPECT_EQ(w.files.of(Op::Close).size(), 1u);
    EXPECT_NE(w.terminal.out.find("Device I/O error"), std::string::npos);
}

// ---- the messages of the conditions, through injected faults ---------------------------

struct ConditionCase {
    // The operation belongs to the case because the same condition can give different messages:
    // MediumFull is TooManyFiles when creating but DiskFull when writing.
    save::FileOp op; // the operation whose call fails
    FileError error;
    con::RunError expected;
};

// Used in test names, where GoogleTest accepts only letters, digits and underscores. The switch
// has no default, so compilers can warn when a new operation is not covered.
std::string op_name(save::FileOp op) {
    switch (op) {
    case save::FileOp::Open: return "open";
    case save::FileOp::Create: return "create";
    case save::FileOp::Read: return "read";
    case save::FileOp::Write: return "write";
    case save::FileOp::Close: return "close";
    case save::FileOp::Sync: return "sync";
    }
    return "?";
}

class ConditionMessages : public SaveFileTest,
                          public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionMessages, MessageForEachFailure) {
    const ConditionCase& c = GetParam();
    write_file(file("s.gsv"), "ABC");
    std::function<void()> body;
    if (c.op == save::FileOp::Open) {
        // Set before the file is opened, since opening is the very call that has to fail.
        w.files.faults.push_back({Op::Open, 1, c.error});
        body = [] { save::open_save_file("s.gsv"); };
    } else if (c.op == save::FileOp::Create) {
        w.files.faults.push_back({Op::Create, 1, c.error});
        // The name is not there, so the open moves on to Create, where the fault waits.
        body = [] { save::open_save_file("missing.gsv"); };
    } else {
        // For the remaining operations the file is opened first and the fault added afterwards, so
        // that it meets the operation and not the open.
        save::open_save_file("s.gsv");
        switch (c.op) {
        case save::FileOp::Read:
            w.files.faults.push_back({Op::Read, 1, c.error});
            body = [] { save::read_byte(1); };
            break;
        case save::FileOp::Write:
            w.files.faults.push_back({Op::Write, 1, c.error});
            body = [] { save::write_byte(1, 'z'); };
            break;
        case save::FileOp::Sync:
            w.files.faults.push_back({Op::Sync, 1, c.error});
            body = [] { save::sync_save_file(); };
            break;
        // Only Close is left at this point. It is reached through the end of the program, which
        // shows that a failure there is reported too.
        default:
            w.files.faults.push_back({Op::Close, 1, c.error});
            body = [] { con::end_program(); }; // which closes the file
        }
    }
    EXPECT_EQ(stop(body), c.expected);
    // Checked directly as well, so that a failure shows whether the table is wrong or the path
    // that leads to it.
    EXPECT_EQ(save::message_for(c.op, c.error), c.expected);
    // None of the failures may change the file, and a refused Create may leave nothing behind.
    EXPECT_EQ(contents(file("s.gsv")), "ABC");
    EXPECT_FALSE(std::filesystem::exists(file("missing.gsv")));
}

using F = save::FileOp;
using E = FileError;
// Reading and writing refused when opening is no failure yet: writing only, then reading only,
// are tried (the fallback tests above).
const ConditionCase ConditionCases[] = {
    {F::Open, E::PathNotFound, msg::PathNotFound},
    {F::Open, E::BadName, msg::BadFileName},
    {F::Open, E::IsDirectory, msg::PathFileAccessError},
    {F::Open, E::NoFreeHandle, msg::PathFileAccessError},
    {F::Open, E::Other, msg::PathFileAccessError},
    {F::Open, E::Conflict, msg::PermissionDenied},
    {F::Open, E::DirectoryFull, msg::TooManyFiles},
    {F::Open, E::NotReady, msg::DiskNotReady},
    {F::Open, E::MediaError, msg::DiskMediaError},
    {F::Open, E::WriteFault, msg::DeviceFault},
    {F::Open, E::OutOfPaper, msg::OutOfPaper},
    {F::Open, E::DeviceUnavailable, msg::DeviceUnavailable},
    {F::Open, E::DeviceTimeout, msg::DeviceTimeout},
    {F::Open, E::DeviceError, msg::DeviceIOError},
    {F::Open, E::OutOfMemory, msg::OutOfMemory},
    {F::Create, E::MediumFull, msg::TooManyFiles},
    {F::Create, E::DirectoryFull, msg::TooManyFiles},
    {F::Create, E::AccessRefused, msg::PathFileAccessError},
    {F::Create, E::WriteProtected, msg::PermissionDenied},
    {F::Read, E::DeviceError, msg::DeviceIOError},
    {F::Read, E::Conflict, msg::PermissionDenied},
    {F::Read, E::WrongAccess, msg::PathFileAccessError},
    {F::Read, E::IsDirectory, msg::PathFileAccessError},
    {F::Read, E::NotReady, msg::DiskNotReady},
    {F::Write, E::WriteProtected, msg::PermissionDenied},
    {F::Write, E::NotPermitted, msg::PermissionDenied},
    {F::Write, E::Conflict, msg::PermissionDenied},
    {F::Write, E::MediumFull, msg::DiskFull},
    {F::Write, E::NothingStored, msg::DiskFull},
    {F::Write, E::TooLarge, msg::DiskFull},
    {F::Write, E::DeviceError, msg::DeviceIOError},
    {F::Write, E::WrongAccess, msg::PathFileAccessError},
    {F::Write, E::DeviceUnavailable, msg::DeviceUnavailable},
    {F::Write, E::DeviceTimeout, msg::DeviceTimeout},
    {F::Write, E::WriteFault, msg::DeviceFault},
    {F::Write, E::OutOfPaper, msg::OutOfPaper},
    {F::Sync, E::DeviceError, msg::DeviceIOError},
    {F::Sync, E::MediumFull, msg::DiskFull},
    {F::Sync, E::WriteProtected, msg::PermissionDenied},
    {F::Sync, E::NotSupported, msg::PathFileAccessError},
    {F::Close, E::DeviceError, msg::DeviceIOError},
    {F::Close, E::MediumFull, msg::DiskFull},
};

// The index keeps the names apart, as one operation fills many rows: the first row is open_0 and
// the first Create row is create_15. Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(, ConditionMessages, ::testing::ValuesIn(ConditionCases),
                         [](const auto& p) {
                             return op_name(p.param.op) + "_" + std::to_string(p.index);
                         });

// The messages on Linux, from the system's errno values to the report: the system's table and
// the program's together.
struct ErrnoCase {
    save::FileOp op;
    int err;
    con::RunError expected;
};

TEST(LinuxMessages, EachErrnoValueGivesTheMessageItAlwaysGave) {
    // The same errno value can end in different messages: EPERM and EFBIG give PathFileAccessError
    // on Create, while on Write they give PermissionDenied and DiskFull.
    const ErrnoCase cases[] = {
        {F::Open, ENOENT, msg::PathNotFound},
        {F::Open, ENOTDIR, msg::PathNotFound},
        {F::Open, EISDIR, msg::PathFileAccessError},
        {F::Open, EMFILE, msg::PathFileAccessError},
        {F::Open, ENFILE, msg::PathFileAccessError},
        {F::Open, ELOOP, msg::PathFileAccessError},
        {F::Open, ENAMETOOLONG, msg::BadFileName},
        {F::Open, EAGAIN, msg::PermissionDenied},
        {F::Open, EDEADLK, msg::PermissionDenied},
        {F::Open, ETXTBSY, msg::PermissionDenied},
        {F::Open, EBUSY, msg::PermissionDenied},
        {F::Open, EIO, msg::DeviceIOError},
        {F::Open, ENXIO, msg::DeviceUnavailable},
        {F::Open, ENODEV, msg::DeviceUnavailable},
        {F::Open, ENOMEDIUM, msg::DiskNotReady},
        {F::Open, EMEDIUMTYPE, msg::DiskMediaError},
        {F::Open, ETIMEDOUT, msg::DeviceTimeout},
        {F::Open, ENOMEM, msg::OutOfMemory},
        {F::Open, EOVERFLOW, msg::PathFileAccessError},
        {F::Create, ENOSPC, msg::TooManyFiles},
        {F::Create, EDQUOT, msg::TooManyFiles},
        {F::Create, EACCES, msg::PathFileAccessError},
        {F::Create, EPERM, msg::PathFileAccessError},
        {F::Create, EROFS, msg::PermissionDenied},
        {F::Create, EFBIG, msg::PathFileAccessError},
        {F::Read, EIO, msg::DeviceIOError},
        {F::Read, EAGAIN, msg::PermissionDenied},
        {F::Read, EBADF, msg::PathFileAccessError},
        {F::Read, EISDIR, msg::PathFileAccessError},
        {F::Read, ENOENT, msg::PathFileAccessError},
        {F::Write, EROFS, msg::PermissionDenied},
        {F::Write, EPERM, msg::PermissionDenied},
        {F::Write, EAGAIN, msg::PermissionDenied},
        {F::Write, ENOLCK, msg::PermissionDenied},
        {F::Write, ENOSPC, msg::DiskFull},
        {F::Write, EDQUOT, msg::DiskFull},
        {F::Write, EFBIG, msg::DiskFull},
        {F::Write, EIO, msg::DeviceIOError},
        {F::Write, EBADF, msg::PathFileAccessError},
        {F::Write, EACCES, msg::PathFileAccessError},
        {F::Write, ENXIO, msg::DeviceUnavailable},
        {F::Write, ETIMEDOUT, msg::DeviceTimeout},
        {F::Write, ENOMEM, msg::OutOfMemory},
        {F::Sync, EIO, msg::DeviceIOError},
        {F::Sync, ENOSPC, msg::DiskFull},
        {F::Sync, EROFS, msg::PermissionDenied},
        {F::Close, EIO, msg::DeviceIOError},
        {F::Close, EDQUOT, msg::DiskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(op_name(c.op) + " " + std::to_string(c.err));
        // Two steps in a row: condition_of_errno turns the number into a FileError, then
        // message_for picks the message for it and the operation. No file is opened, so no fixture
        // is needed.
        EXPECT_EQ(save::message_for(c.op, plat::condition_of_errno(c.err)), c.expected);
    }
}

} // namespace
