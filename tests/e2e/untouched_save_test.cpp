// Saves whose copies the open cannot prove to be an edit of this program cut short: too short
// to hold the slot's MirrorCopy, or copies that differ as no edit leaves them. Shown and quit,
// they get no write, no sync and no exclusive lock at all (strace records every call that could
// change the file).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.hpp"
#include "mksave_lib.hpp"
#include "support/typical_save.hpp"

namespace e2e {
namespace {

using Image = std::vector<std::uint8_t>;
using mksave::Copy;

const std::string SaveName = "odd.gsv";

struct OddSave {
    const char* name;
    Image (*make)();
};

Image cut_to(std::size_t length) {
    Image img = support::typical_save();
    img.resize(length);
    return img;
}

Image two_entries_differ() {
    Image img = support::typical_save();
    img[mksave::entry_position(1, 1) - 1] ^= 1;
    img[mksave::entry_position(1, 2) - 1] ^= 1;
    return img;
}

const OddSave OddSaves[] = {
    {"ShorterThanTheMirrorCopy", [] { return cut_to(9000); }},
    {"EndingInTheMirrorCopysSum", [] { return cut_to(10045); }},
    {"TwoEntriesDiffer", two_entries_differ},
};

class UntouchedSave : public ::testing::TestWithParam<OddSave> {};

TEST_P(UntouchedSave, IsShownAndQuitWithoutASingleWrite) {
    const std::string strace = strace_path();
    if (strace.empty()) GTEST_SKIP() << missing_tool("strace", "strace");
    TempDir dir;
    const Image before = GetParam().make();
    ASSERT_TRUE(mksave::write_save_file(dir.file(SaveName), before));
    const std::string log = dir.file("calls.log");
    RunOptions o;
    o.child.argv = {
        strace,  "-qq", "-o",
        log,     "-e",  "trace=pwrite64,pwritev,ftruncate,fallocate,fdatasync,fsync,fcntl,flock",
        Veroedit};
    o.child.cwd = dir.path();
    o.input = SaveName + "\n1\nq\n";
    RunResult r = run_redirected(o);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    EXPECT_NE(r.out.find("Current Inventory"), std::string::npos) << r;
    EXPECT_EQ(r.out.find(" in module "), std::string::npos) << r;
    std::ifstream in(log);
    std::stringstream calls;
    calls << in.rdbuf();
    for (const char* changing :
         {"pwrite", "ftruncate", "fallocate", "fdatasync", "fsync", "F_WRLCK", "LOCK_EX"})
        EXPECT_EQ(calls.str().find(changing), std::string::npos) << changing << " in\n"
                                                                 << calls.str();
    EXPECT_EQ(image_differences(before, mksave::read_save_file(dir.file(SaveName))), "none");
}

INSTANTIATE_TEST_SUITE_P(, UntouchedSave, ::testing::ValuesIn(OddSaves),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace e2e
