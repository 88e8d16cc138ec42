// The Windows file layer against the real file system (under Wine here): the conditions it
// reports, byte access at offsets, locks, drives and their current folders.
#include "platform/windows/files.hpp"

#include "platform/windows/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <windows.h>

namespace plat {
namespace {

namespace fs = std::filesystem;

// A folder of its own on C: (Wine's Z: is the Unix root, where listings warn about the volume).
class Win32FilesTest : public ::testing::Test {
  protected:
    // The process id and the test's name make the folder's name, such as
    // "veroedit-1234-KindsOfNames", so tests running side by side in separate processes do not
    // share files.
    void SetUp() override {
        wchar_t tmp[MAX_PATH + 1];
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, tmp), 0u);
        dir_ = fs::path(tmp) / ("veroedit-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a run that was cut short may have left a folder of this
        // name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The handles go first: a file still open would keep its folder from being removed.
        for (FileHandle h : opened_) files_.close(h);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string name(const std::string& leaf) const { return text_of((dir_ / leaf).wstring()); }
    void write(const std::string& leaf, const std::string& bytes) const {
        std::ofstream(dir_ / leaf, std::ios::binary) << bytes;
    }
    // Reads through the standard library, not through the layer under test, so a wrong write
    // cannot be hidden by an equally wrong read. A file that cannot be opened gives an empty
    // string.
    std::string contents(const std::string& leaf) const {
        std::ifstream in(dir_ / leaf, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Opens a file that the test expects to open; a default FileStatus stands for success
    // throughout. The check is an EXPECT because ASSERT needs a function returning void. The
    // handle is noted in opened_, so TearDown closes it even when the test stops early.
    FileHandle open(const std::string& leaf, FileAccess access = FileAccess::ReadWrite) {
        FileHandle h;
        EXPECT_EQ(files_.open(name(leaf), access, h), FileStatus{});
        opened_.push_back(h);
        return h;
    }

    Win32Files files_;
    fs::path dir_;
    // Handles for TearDown to close. A test that closes one of them itself must also take it out
    // of here, or it would be closed twice.
    std::vector<FileHandle> opened_;
};

TEST_F(Win32FilesTest, RefusalsAreTheConditionsOfTheirCause) {
    write("save.gsv", "x");
    fs::create_directory(dir_ / "folder");
    // A missing file and a missing folder on the way to it are told apart. The cases with Q: need
    // a system without that drive, and try it both with a root and relative to the drive's current
    // folder.
    struct Case {
        std::string name;
        FileError error;
    } cases[] = {
        {name("missing.gsv"), FileError::NotFound},
        {name("no-such-folder\\save.gsv"), FileError::PathNotFound},
        {name("folder"), FileError::AccessRefused},
        {"Q:\\save.gsv", FileError::DeviceUnavailable},
        {"Q:save.gsv", FileError::DeviceUnavailable},
    };
    for (const Case& c : cases) {
        FileHandle h;
        EXPECT_EQ(files_.open(c.name, FileAccess::ReadWrite, h), FileStatus{c.error}) << c.name;
        // A refused open must leave the caller's handle closed, not only return an error.
        EXPECT_FALSE(h.open()) << c.name;
    }
}

TEST_F(Win32FilesTest, AHandleThatSharesNothingIsAConflict) {
    write("save.gsv", "x");
    // A share mode of 0 makes the system refuse every further open of the file, even one that only
    // reads.
    HANDLE other = ::CreateFileW((dir_ / "save.gsv").c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FileHandle h;
    EXPECT_EQ(files_.open(name("save.gsv"), FileAccess::ReadOnly, h),
              FileStatus{FileError::Conflict});
    ::CloseHandle(other);
}

TEST_F(Win32FilesTest, OurHandleSharesEverythingWithOtherPrograms) {
    write("save.gsv", "abc");
    // The returned handle is not needed here, but it stays open through opened_, which is what the
    // next call is tried against.
    open("save.gsv");
    // Sharing is checked both ways: the access asked for here must be allowed by our handle's
    // share mode, and our handle's access by the share flags given here. Asking for read, write
    // and delete together fails if our handle withholds one of them.
    HANDLE other = ::CreateFileW((dir_ / "save.gsv").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(other);
}

TEST_F(Win32FilesTest, AWriteThroughAReadOnlyHandleIsRefused) {
    write("save.gsv", "abc");
    FileHandle h = open("save.gsv", FileAccess::ReadOnly);
    EXPECT_EQ(files_.write_byte(h, 0, 'z'), FileStatus{FileError::WrongAccess});
    EXPECT_EQ(contents("save.gsv"), "abc");
}

// A file with the read-only attribute. Wine's attribute is the Unix write bits, which root
// passes over; tools/wine-tests therefore also makes an immutable one, which is used while it is
// there. A read-only file that this user can still write is no case of this test.
TEST_F(Win32FilesTest, AFileThatMayOnlyBeReadOpensForReadingOnly) {
    std::string read_only = "C:\\veroedit-fixtures\\read-only.gsv";
    const bool own = !fs::exists(wide_of(read_only));
    if (own) {
        write("read-only.gsv", "abc");
        read_only = name("read-only.gsv");
        ASSERT_TRUE(::SetFileAttributesW(wide_of(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Removable afterwards on Windows too, where a read-only file cannot be deleted.
    struct Writable {
        std::wstring name;
        ~Writable() {
            if (!name.empty()) ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    } restore{own ? wide_of(read_only) : std::wstring()};
    HANDLE writer = ::CreateFileW(wide_of(read_only).c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
        GTEST_SKIP() << read_only << " can be written by this user (root under Wine); "
                     << "tools/wine-tests makes C:\\veroedit-fixtures\\read-only.gsv immutable "
                     << "for this test";
    }
    FileHandle h;
    EXPECT_EQ(files_.open(read_only, FileAccess::ReadWrite, h),
              FileStatus{FileError::AccessRefused});
    EXPECT_EQ(files_.open(read_only, FileAccess::WriteOnly, h),
              FileStatus{FileError::AccessRefused});
    ASSERT_EQ(files_.open(read_only, FileAccess::ReadOnly, h), FileStatus{});
    opened_.push_back(h);
    std::optional<std::uint8_t> b;
    EXPECT_EQ(files_.read_byte(h, 0, b), FileStatus{});
    EXPECT_EQ(b, 'a');
}

TEST_F(Win32FilesTest, BytesAtOffsetsAndPastTheEnd) {
    write("save.gsv", "abc");
    FileHandle h = open("save.gsv");
    std::optional<std::uint8_t> b;
    ASSERT_EQ(files_.read_byte(h, 2, b), FileStatus{});
    EXPECT_EQ(b, 'c');
    // Offset 3 is just past the end of "abc". Reading there is no error: the status is success and
    // the byte is absent, which also shows that the 'c' of the read before was cleared.
    ASSERT_EQ(files_.read_byte(h, 3, b), FileStatus{});
    EXPECT_EQ(b, std::nullopt);
    ASSERT_EQ(files_.write_byte(h, 1, 'B'), FileStatus{});
    // Writing past the end extends the file: a byte at offset 9 makes the length 10. What the gap
    // at offsets 3 to 8 holds is not checked.
    ASSERT_EQ(files_.write_byte(h, 9, 'J'), FileStatus{});
    EXPECT_EQ(files_.sync(h), FileStatus{});
    std::string now = contents("save.gsv");
    ASSERT_EQ(now.size(), 10u);
    EXPECT_EQ(now.substr(0, 3), "aBc");
    EXPECT_EQ(now[9], 'J');
}

TEST_F(Win32FilesTest, CreateNewMakesAnEmptyFileAndRefusesATakenName) {
    FileHandle h;
    ASSERT_EQ(files_.create_new(name("new.gsv"), h), FileStatus{});
    opened_.push_back(h);
    EXPECT_EQ(fs::file_size(dir_ / "new.gsv"), 0u);
    FileHandle again;
    // The first handle is still open here, and the answer must be that the name is taken, not that
    // there is a sharing conflict.
    EXPECT_EQ(files_.create_new(name("new.gsv"), again), FileStatus{FileError::Exists});
}

TEST_F(Win32FilesTest, KindsOfNames) {
    write("save.gsv", "x");
    struct Case {
        std::string name;
        FileKind kind;
    } cases[] = {
        {name("save.gsv"), FileKind::File},
        {text_of(dir_.wstring()), FileKind::Directory},
        {"NUL", FileKind::CharacterDevice},
        {name("NUL"), FileKind::CharacterDevice},
    };
    for (const Case& c : cases) {
        // Starts as a kind that no case expects, so a call that succeeds without setting it is
        // noticed.
        FileKind kind = FileKind::Other;
        EXPECT_EQ(files_.kind_of(c.name, kind), FileStatus{}) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    FileKind kind;
    EXPECT_EQ(files_.kind_of(name("missing"), kind), FileStatus{FileError::NotFound});
}

TEST_F(Win32FilesTest, ADeviceTakesBytesWithoutPositions) {
    FileHandle h;
    ASSERT_EQ(files_.open("NUL", FileAccess::ReadWrite, h), FileStatus{});
    opened_.push_back(h);
    EXPECT_EQ(files_.make_raw(h), FileStatus{});
    // NextByte stands in the place of an offset, for a device that has no positions. NUL swallows
    // what is written and is at its end at once when read, hence the absent byte below.
    EXPECT_EQ(files_.write_byte(h, NextByte, 'x'), FileStatus{});
    std::optional<std::uint8_t> b;
    EXPECT_EQ(files_.read_byte(h, NextByte, b), FileStatus{});
    EXPECT_EQ(b, std::nullopt);
}

// Whether another handle may take a lock over [start, start + length) at once.
bool can_lock(FileHandle h, DWORD start, DWORD length) {
    OVERLAPPED at{};
    at.Offset = start;
    HANDLE handle = reinterpret_cast<HANDLE>(h.value);
    // Failing immediately turns a conflict into an answer; without that flag the call would wait
    // for the other handle, which this same thread holds.
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0,
                      &at))
        return false;
    ::UnlockFileEx(handle, 0, length, 0, &at);
    // The trial lock has been given back, so asking leaves nothing behind for later checks.
    return true;
}

// Windows also refuses other handles' reads and writes inside a locked range; Wine does not
// (its locks bind only other locks), so the test asks with a lock of the other handle.
TEST_F(Win32FilesTest, ALockKeepsOtherHandlesOutOfItsRangeOnly) {
    write("save.gsv", std::string(100, 'a'));
    FileHandle mine = open("save.gsv");
    // Windows ties these locks to the handle, so two handles within one process are enough to
    // conflict.
    FileHandle other = open("save.gsv");
    ASSERT_EQ(files_.lock(mine, 10, 20, LockKind::Shared), FileStatus{});
    // Even a shared lock refuses this, because can_lock asks for an exclusive one.
    EXPECT_FALSE(can_lock(other, 15, 1));
    // Taken again as exclusive by the same handle: it replaces the shared lock, with no wait.
    ASSERT_EQ(files_.lock(mine, 10, 20, LockKind::Exclusive), FileStatus{});
    // The lock of 20 bytes from offset 10 covers 10 to 29, so 29 is the last one refused and 30
    // the first one free.
    EXPECT_FALSE(can_lock(other, 29, 1));
    EXPECT_TRUE(can_lock(other, 30, 10));
    EXPECT_EQ(files_.write_byte(mine, 15, 'm'), FileStatus{});
    // The range given, 0 to 99, is wider than the one locked, 10 to 29, and must release it all
    // the same.
    ASSERT_EQ(files_.lock(mine, 0, 100, LockKind::Unlock), FileStatus{});
    EXPECT_TRUE(can_lock(other, 10, 20));
    // Closing a handle lets its locks go.
    ASSERT_EQ(files_.lock(mine, 50, 10, LockKind::Exclusive), FileStatus{});
    EXPECT_FALSE(can_lock(other, 55, 1));
    files_.close(mine);
    // mine was opened first, so it is the first entry; it is closed already and TearDown must not
    // close it again.
    opened_.erase(opened_.begin());
    EXPECT_TRUE(can_lock(other, 55, 1));
}

// Whether a lock call answered at once, and what it answered. The call runs on a thread of its
// own: one that waits for the holder instead would hang the test, so after a while the holder's
// lock is let go (`let_go`), the call is granted and returns, and the wait shows as a failure.
struct LockAnswer {
    bool at_once = false;
    FileStatus status;
};

LockAnswer lock_answer(Win32Files& files, FileHandle h, std::int64_t start, std::int64_t length,
                       LockKind kind, const std::function<void()>& let_go) {
    std::packaged_task<FileStatus()> call([&] { return files.lock(h, start, length, kind); });
    std::future<FileStatus> answer = call.get_future();
    std::thread caller(std::move(call));
    LockAnswer a;
    a.at_once = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!a.at_once) let_go();
    caller.join();
    a.status = answer.get();
    return a;
}

// The holder's lock let go with the system's own call: the Win32Files that keeps its record
// may be inside the waiting lock call on the other thread.
std::function<void()> unlocking(FileHandle holder, DWORD start, DWORD length) {
    return [=] {
        OVERLAPPED at{};
        at.Offset = start;
        ::UnlockFileEx(reinterpret_cast<HANDLE>(holder.value), 0, length, 0, &at);
    };
}

TEST_F(Win32FilesTest, ALockThatConflictsIsRefusedAtOnceAndSharedLocksGoTogether) {
    write("save.gsv", std::string(100, 'a'));
    FileHandle holder = open("save.gsv");
    FileHandle other = open("save.gsv");

    ASSERT_EQ(files_.lock(holder, 10, 20, LockKind::Exclusive), FileStatus{});
    for (LockKind kind : {LockKind::Exclusive, LockKind::Shared}) {
        LockAnswer a = lock_answer(files_, other, 25, 10, kind, unlocking(holder, 10, 20));
        ASSERT_TRUE(a.at_once) << "the lock waited for the holder's";
        EXPECT_EQ(a.status, FileStatus{FileError::Conflict});
    }

    ASSERT_EQ(files_.lock(holder, 10, 20, LockKind::Shared), FileStatus{});
    LockAnswer shared =
        lock_answer(files_, other, 15, 10, LockKind::Shared, unlocking(holder, 10, 20));
    ASSERT_TRUE(shared.at_once) << "a shared lock waited for a shared one";
    EXPECT_EQ(shared.status, FileStatus{});
    // The other handle's shared lock taken again as exclusive: the holder's keeps it out.
    LockAnswer exclusive =
        lock_answer(files_, other, 15, 10, LockKind::Exclusive, unlocking(holder, 10, 20));
    ASSERT_TRUE(exclusive.at_once) << "the lock waited for the holder's";
    EXPECT_EQ(exclusive.status, FileStatus{FileError::Conflict});
}

TEST_F(Win32FilesTest, SetSizeCutsAndGrowsWithZeros) {
    write("save.gsv", "abcdef");
    FileHandle h = open("save.gsv");
    std::int64_t length = -1;
    ASSERT_EQ(files_.size(h, length), FileStatus{});
    EXPECT_EQ(length, 6);

    ASSERT_EQ(files_.set_size(h, 4), FileStatus{});
    ASSERT_EQ(files_.size(h, length), FileStatus{});
    EXPECT_EQ(length, 4);
    EXPECT_EQ(contents("save.gsv"), "abcd");

    ASSERT_EQ(files_.set_size(h, 9), FileStatus{});
    ASSERT_EQ(files_.size(h, length), FileStatus{});
    EXPECT_EQ(length, 9);
    EXPECT_EQ(contents("save.gsv"), std::string("abcd\0\0\0\0\0", 9));

    // Windows says "access denied", Wine "invalid parameter".
    FileHandle reading = open("save.gsv", FileAccess::ReadOnly);
    EXPECT_FALSE(files_.set_size(reading, 2).ok());
    EXPECT_EQ(contents("save.gsv").size(), 9u);
}

TEST_F(Win32FilesTest, IdentityFollowsTheFileNotTheName) {
    write("save.gsv", "save");
    write("other.gsv", "other");
    FileHandle h = open("save.gsv");
    FileId first, other, id;
    ASSERT_EQ(files_.identity(h, first), FileStatus{});
    ASSERT_EQ(files_.identity(name("save.gsv"), id), FileStatus{});
    EXPECT_EQ(id, first);
    ASSERT_EQ(files_.identity(open("save.gsv", FileAccess::ReadOnly), id), FileStatus{});
    EXPECT_EQ(id, first);
    ASSERT_TRUE(
        ::CreateHardLinkW((dir_ / "link.gsv").c_str(), (dir_ / "save.gsv").c_str(), nullptr))
        << ::GetLastError();
    ASSERT_EQ(files_.identity(name("link.gsv"), id), FileStatus{});
    EXPECT_EQ(id, first);
    ASSERT_EQ(files_.identity(name("other.gsv"), other), FileStatus{});
    EXPECT_NE(other, first);

    // The open file moved away: its name leads nowhere. Wine refuses to replace a name whose
    // file is open (access denied), so the file is moved aside first, as a program that keeps
    // the old save does. (A file deleted while open keeps its name, and its identity, under Wine
    // until its last handle is closed: tests/wine deletes and replaces it from the Linux side.)
    ASSERT_TRUE(::MoveFileExW((dir_ / "save.gsv").c_str(), (dir_ / "save.bak").c_str(), 0))
        << ::GetLastError();
    EXPECT_EQ(files_.identity(name("save.gsv"), id), FileStatus{FileError::NotFound});
    // Another file moved over the name: the name leads to it, the handle still to the first.
    ASSERT_TRUE(::MoveFileExW((dir_ / "other.gsv").c_str(), (dir_ / "save.gsv").c_str(),
                              MOVEFILE_REPLACE_EXISTING))
        << ::GetLastError();
    ASSERT_EQ(files_.identity(name("save.gsv"), id), FileStatus{});
    EXPECT_EQ(id, other);
    ASSERT_EQ(files_.identity(h, id), FileStatus{});
    EXPECT_EQ(id, first);
    ASSERT_EQ(files_.identity(name("save.bak"), id), FileStatus{});
    EXPECT_EQ(id, first);
}

TEST_F(Win32FilesTest, ReserveKeepsTheLength) {
    write("save.gsv", "abc");
    FileHandle h = open("save.gsv");
    FileStatus s = files_.reserve(h, 0, 1 << 16);
    // A file system may be unable to reserve space. Either way the 65536 bytes asked for must not
    // show in the file's length, which stays 3.
    EXPECT_TRUE(s.ok() || s.error() == FileError::NotSupported);
    EXPECT_EQ(fs::file_size(dir_ / "save.gsv"), 3u);
}

TEST_F(Win32FilesTest, ListsAFolderWithoutDotEntries) {
    write("a.gsv", "");
    write("B.GSV", "");
    std::vector<std::string> names;
    ASSERT_EQ(files_.list_folder(text_of(dir_.wstring()), names), FileStatus{});
    // The listing's order is not part of the check. Sorting goes by byte value, so 'B' (66) comes
    // before 'a' (97); a "." or ".." entry would make the lists differ.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.GSV", "a.gsv"}));
    // A missing folder is PathNotFound when listed, whereas kind_of reports a missing name as
    // NotFound.
    EXPECT_EQ(files_.list_folder(name("missing"), names), FileStatus{FileError::PathNotFound});
}

// Restores the process's current folder and drive C:'s own one.
class FolderGuard {
  public:
    FolderGuard() {
        wchar_t buf[MAX_PATH + 1];
        ::GetCurrentDirectoryW(MAX_PATH + 1, buf);
        cwd_ = buf;
        DWORD n = ::GetEnvironmentVariableW(L"=C:", buf, MAX_PATH + 1);
        // A length of 0 is taken as the variable not being set; the destructor then passes null,
        // which deletes it again.
        drive_c_ = n ? std::optional<std::wstring>(buf) : std::nullopt;
    }
    ~FolderGuard() {
        ::SetCurrentDirectoryW(cwd_.c_str());
        ::SetEnvironmentVariableW(L"=C:", drive_c_ ? drive_c_->c_str() : nullptr);
    }

  private:
    std::wstring cwd_;
    std::optional<std::wstring> drive_c_;
};

TEST_F(Win32FilesTest, EachDriveHasItsOwnCurrentFolder) {
    // The current folder and the environment belong to the whole process. The guard is destroyed
    // before TearDown runs, which matters because Windows does not remove a folder that is some
    // process's current one.
    FolderGuard guard;
    fs::create_directory(dir_ / "sub");
    ASSERT_TRUE(::SetCurrentDirectoryW((dir_ / "sub").c_str()));
    FolderName here;
    ASSERT_EQ(files_.current_folder(std::nullopt, here), FileStatus{});
    EXPECT_EQ(here.root, "C:\\");
    ASSERT_FALSE(here.parts.empty());
    EXPECT_EQ(here.parts.back(), "sub");

    // On another drive, C: keeps the folder that the environment's "=C:" names for it, as the
    // command interpreter leaves it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"=C:", dir_.c_str()));
    ASSERT_TRUE(::SetCurrentDirectoryW(L"Z:\\"));
    FolderName on_c;
    // The drive letter may be given in lower case; the root comes back in upper case.
    ASSERT_EQ(files_.current_folder('c', on_c), FileStatus{});
    EXPECT_EQ(on_c.root, "C:\\");
    EXPECT_EQ(on_c.parts.back(), text_of(dir_.filename().wstring()));
    FolderName current;
    ASSERT_EQ(files_.current_folder(std::nullopt, current), FileStatus{});
    EXPECT_EQ(current.root, "Z:\\");
    // At the root of a drive there are no parts, only the root itself.
    EXPECT_TRUE(current.parts.empty());

    std::string root;
    EXPECT_EQ(files_.root_of('C', root), FileStatus{});
    EXPECT_EQ(root, "C:\\");
    EXPECT_EQ(files_.root_of('Q', root), FileStatus{FileError::DeviceUnavailable});
    // An absent drive is refused for its current folder as well as for its root.
    EXPECT_EQ(files_.current_folder('Q', current), FileStatus{FileError::DeviceUnavailable});
}

// Several codes may share one condition, as both disk-full codes do. The last case stands for
// codes without a condition of their own, which become Other.
TEST(Win32FileErrors, CodesMapToTheirConditions) {
    struct Case {
        DWORD code;
        FileError error;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, FileError::NotFound},
        {ERROR_PATH_NOT_FOUND, FileError::PathNotFound},
        {ERROR_ACCESS_DENIED, FileError::AccessRefused},
        {ERROR_SHARING_VIOLATION, FileError::Conflict},
        {ERROR_LOCK_VIOLATION, FileError::Conflict},
        {ERROR_WRITE_PROTECT, FileError::WriteProtected},
        {ERROR_NOT_READY, FileError::NotReady},
        {ERROR_BAD_UNIT, FileError::DeviceUnavailable},
        {ERROR_WRITE_FAULT, FileError::WriteFault},
        {ERROR_OUT_OF_PAPER, FileError::OutOfPaper},
        {ERROR_DISK_FULL, FileError::MediumFull},
        {ERROR_HANDLE_DISK_FULL, FileError::MediumFull},
        {ERROR_TOO_MANY_OPEN_FILES, FileError::NoFreeHandle},
        {ERROR_CANNOT_MAKE, FileError::DirectoryFull},
        {ERROR_CRC, FileError::MediaError},
        {ERROR_SECTOR_NOT_FOUND, FileError::MediaError},
        {ERROR_GEN_FAILURE, FileError::DeviceError},
        {ERROR_SEM_TIMEOUT, FileError::DeviceTimeout},
        {ERROR_NOT_ENOUGH_MEMORY, FileError::OutOfMemory},
        {ERROR_FILE_EXISTS, FileError::Exists},
        {ERROR_INVALID_PARAMETER, FileError::Other},
    };
    // The code is added to the message because the loop's line alone would not tell which case
    // failed.
    for (const Case& c : cases) EXPECT_EQ(file_error_of(c.code), c.error) << c.code;
}

// A device name is known whatever its case, folder and extension: not found, it is a device
// that is not there; any other name not found is only that.
TEST(Win32FileErrors, DeviceNamesWhateverTheirCaseFolderAndExtension) {
    auto refusal = [](const char* name) {
        return open_refusal_of(ERROR_FILE_NOT_FOUND, name, FileAccess::ReadOnly);
    };
    for (const char* name : {"NUL", "con", "C:\\saves\\PRN", "aux.txt", "COM1", "com9.gsv", "LPT1",
                             "lpt9", "C:LPT3.X", "x/Lpt2 .gsv"})
        EXPECT_EQ(refusal(name), FileError::DeviceUnavailable) << name;
    for (const char* name : {"CONS", "COM0", "LPT10", "console.gsv", "NULL", "C:\\PRN\\x.gsv",
                             "save.gsv", "COM", "xcom1"})
        EXPECT_EQ(refusal(name), FileError::NotFound) << name;
}

// What Wine cannot show (it has no printer, and no serial port that answers): the codes each
// device gives on Windows, as the conditions that the messages come from.
TEST(Win32FileErrors, ADeviceThatIsNotThereAndTheConsolesAccess) {
    constexpr auto RW = FileAccess::ReadWrite, W = FileAccess::WriteOnly, R = FileAccess::ReadOnly;
    struct Case {
        DWORD code;
        const char* name;
        FileAccess access;
        FileError error;
    } cases[] = {
        // no printer or port behind the name: the device is unavailable, not a folder missing
        {ERROR_FILE_NOT_FOUND, "C:\\saves\\LPT1", RW, FileError::DeviceUnavailable},
        {ERROR_PATH_NOT_FOUND, "C:\\saves\\lpt1.gsv", RW, FileError::DeviceUnavailable},
        {ERROR_FILE_NOT_FOUND, "PRN", W, FileError::DeviceUnavailable},
        {ERROR_FILE_NOT_FOUND, "COM9", R, FileError::DeviceUnavailable},
        // the console refuses reading and writing at once (Windows: not found; Wine: invalid
        // parameter): the access is refused, so that writing or reading alone is tried
        {ERROR_FILE_NOT_FOUND, "C:\\saves\\CON", RW, FileError::AccessRefused},
        {ERROR_INVALID_PARAMETER, "con.gsv", RW, FileError::AccessRefused},
        {ERROR_FILE_NOT_FOUND, "CON", R, FileError::DeviceUnavailable},
        // the rest as for any name
        {ERROR_ACCESS_DENIED, "COM1", RW, FileError::AccessRefused},
        {ERROR_SHARING_VIOLATION, "COM1", RW, FileError::Conflict},
        {ERROR_NOT_READY, "LPT1", W, FileError::NotReady},
        {ERROR_OUT_OF_PAPER, "LPT1", W, FileError::OutOfPaper},
        {ERROR_SEM_TIMEOUT, "AUX", RW, FileError::DeviceTimeout},
        {ERROR_INVALID_PARAMETER, "COM1", RW, FileError::Other},
        {ERROR_FILE_NOT_FOUND, "C:\\saves\\save.gsv", RW, FileError::NotFound},
        {ERROR_PATH_NOT_FOUND, "C:\\no\\save.gsv", RW, FileError::PathNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open_refusal_of(c.code, c.name, c.access), c.error) << c.name << " " << c.code;
}

} // namespace
} // namespace plat
