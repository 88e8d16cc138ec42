// Adds whose writes the system refuses, through redirected streams: the report at the end of
// the log, with a note below it only where the file is not as the report says, and the file
// afterwards. A refused first write leaves nothing to undo; a failed last sync leaves a whole
// edit; a write refused past a size limit takes the bytes before it back with the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "scripted_edit.hpp"
#include "support/typical_save.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;

const std::string SaveName = "typ.gsv";
const ScriptedEdit Add{true, 0, 17};
const std::string AddSession = SaveName + "\n1\n" + Add.lines() + "q\n";
const std::string At = " in module TARN     at address ####:####";

// The lines of the log from the report on, with the report's address as ####:####.
std::vector<std::string> report_of(const std::string& log) {
    std::vector<std::string> lines;
    const std::size_t report = log.find(" in module TARN");
    if (report == std::string::npos) return lines;
    std::size_t at = log.rfind('\n', report);
    at = at == std::string::npos ? 0 : at + 1;
    for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    if (at < log.size()) lines.push_back(log.substr(at));
    // The address that ends the report's line: two groups of four hexadecimal digits.
    std::string& first = lines.front();
    const std::size_t n = first.size();
    auto hex = [&](std::size_t from) {
        return std::all_of(first.begin() + from, first.begin() + from + 4,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    if (n >= 9 && hex(n - 9) && first[n - 5] == ':' && hex(n - 4))
        first.replace(n - 9, 9, "####:####");
    return lines;
}

using Lines = std::vector<std::string>;

// The FS_IMMUTABLE_FL attribute, as chattr +i and -i set it.
int set_immutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int err = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    if (err == 0) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        err = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }
    ::close(fd);
    return err;
}

class FailedAdd : public ::testing::Test {
  protected:
    void TearDown() override {
        // Before the folder goes: an immutable file cannot be removed.
        if (immutable_) {
            EXPECT_EQ(set_immutable(dir_.file(SaveName), false), 0);
        }
    }
    Image file() const { return mksave::read_save_file(dir_.file(SaveName)); }
    RunResult run(std::vector<std::string> argv, const std::string& input) const {
        RunOptions o;
        o.child.argv = std::move(argv);
        o.child.cwd = dir_.path();
        o.input = input;
        return run_redirected(o);
    }

    TempDir dir_;
    bool immutable_ = false;
};

// A save no one may write, root included: the first write is refused, and that is all the
// report says.
TEST_F(FailedAdd, ReadOnlySaveGetsThePlainReport) {
    const Image before = support::typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), before));
    if (int err = set_immutable(dir_.file(SaveName), true))
        GTEST_SKIP() << "cannot make the save immutable (chattr +i) here: " << std::strerror(err);
    immutable_ = true;
    const int writable = ::open(dir_.file(SaveName).c_str(), O_WRONLY | O_CLOEXEC);
    if (writable >= 0) ::close(writable);
    ASSERT_LT(writable, 0) << "the immutable save opens for writing";

    RunResult r = run({Veroedit}, AddSession);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(report_of(r.out), (Lines{"Path/File access error" + At})) << r;
    EXPECT_EQ(image_differences(before, file()), "none");
}

// Both copies written, the MirrorCopy's sync failing: the report says the edit is in the file,
// and the next run finds it there.
TEST_F(FailedAdd, FailedLastSyncSaysTheEditWasWritten) {
    const std::string strace = strace_path();
    if (strace.empty()) GTEST_SKIP() << missing_tool("strace", "strace");
    Image after = support::typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), after));
    apply_edit(after, 1, Add);

    RunResult r = run({strace, "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                       "inject=fdatasync:error=EIO:when=4", Veroedit},
                      AddSession);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(report_of(r.out),
              (Lines{"Device I/O error" + At, "The edit was written but may not be on the disk"}))
        << r;
    EXPECT_EQ(image_differences(after, file()), "none");

    RunResult next = run({Veroedit}, SaveName + "\n1\nq\n");
    ASSERT_EQ(next.status, (ExitStatus{true, 0})) << next;
    EXPECT_NE(next.out.find("Current Inventory\n\n"
                            " 1  laser knife         \n"
                            " 2  laser knife         \n"
                            " 3  fibervest           \n"
                            " 4  monomate            \n\n"),
              std::string::npos)
        << next;
    EXPECT_TRUE(mksave::slot_consistent(file(), 1));
}

// The PrimaryCopy's entry refused, then the first put-back too (the count): the undo stops
// there, so the file holds the add's first writes and nothing else, and the report says it
// could not be undone. The next run, only opening the slot, takes those writes back.
TEST_F(FailedAdd, AnUndoThatFailsStopsWhereTheNextOpenCanTakeItBack) {
    const std::string strace = strace_path();
    if (strace.empty()) GTEST_SKIP() << missing_tool("strace", "strace");
    const Image before = support::typical_save();
    ASSERT_TRUE(mksave::write_save_file(dir_.file(SaveName), before));

    RunResult r = run({strace, "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                       "inject=pwrite64:error=EIO:when=5..6", Veroedit},
                      AddSession);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(report_of(r.out), (Lines{"Device I/O error" + At, "The edit could not be undone"}))
        << r;
    const Image torn = file();
    EXPECT_FALSE(mksave::copy_consistent(torn, 1, mksave::Copy::Primary));
    EXPECT_TRUE(mksave::copy_consistent(torn, 1, mksave::Copy::Mirror));

    RunResult next = run({Veroedit}, SaveName + "\n1\nq\n");
    ASSERT_EQ(next.status, (ExitStatus{true, 0})) << next;
    EXPECT_EQ(image_differences(before, file()), "none");
}

// An empty save under a file-size limit that the PrimaryCopy's bytes stay below and the
// MirrorCopy's do not: the file cannot be made long enough for the slot, so nothing is written,
// and the file is left as long as it was, with no note.
TEST_F(FailedAdd, RollbackOnAnEmptySaveCutsItBack) {
    const std::string prlimit = "/usr/bin/prlimit";
    ASSERT_EQ(::access(prlimit.c_str(), X_OK), 0) << "prlimit (util-linux) is needed";
    constexpr int Limit = 4096;
    static_assert(mksave::SumMostAt + 4 < Limit && mksave::MirrorDistance > Limit);
    dir_.write(SaveName, "");

    RunResult r = run({prlimit, "--fsize=" + std::to_string(Limit), Veroedit}, AddSession);
    // Not ended by SIGXFSZ, which a write past the limit raises.
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_EQ(report_of(r.out), (Lines{"Disk full" + At})) << r;
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(dir_.file(SaveName), ec), 0u);
    EXPECT_FALSE(ec) << ec.message();
}

} // namespace
} // namespace e2e
