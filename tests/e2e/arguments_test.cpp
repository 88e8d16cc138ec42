// The command line of the real program: --help (-h) and --version (-V) answer and end, any other
// argument is refused before the dialogue shows or opens anything.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out; // standard output, or how it begins when out_whole is false
    bool out_whole;
    std::string err; // all of standard error
};

std::string refusal(const std::string& arg) {
    return "veroedit: unknown argument '" + arg + "' (see 'veroedit --help')\n";
}

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AnswerOrRefuseBeforeTheDialogue) {
    const ArgumentCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(make_save(Mksave, dir, "sample.gsv").status, (ExitStatus{true, 0}));
    const std::string before = dir.read("sample.gsv");

    RunOptions o;
    o.child.argv = {Veroedit};
    o.child.argv.insert(o.child.argv.end(), c.args.begin(), c.args.end());
    o.child.cwd = dir.path();
    // Were the dialogue to start, it would open and change the save and log its questions.
    o.input = "sample.gsv\n1\na\nd\n17\nq\n";
    RunResult r = run_redirected(o);

    ASSERT_EQ(r.status, (ExitStatus{true, c.status})) << r;
    if (c.out_whole) {
        EXPECT_EQ(r.out, c.out);
    } else {
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r;
        EXPECT_NE(r.out.find("man veroedit"), std::string::npos) << r;
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"sample.gsv"});
    EXPECT_EQ(dir.read("sample.gsv"), before);
}

const std::string Help = "Usage: veroedit [-h | --help | -V | --version]\n\nEdits the inventory";
const std::string Version = "veroedit " VEROEDIT_VERSION "\n"
                            "Copyright " VEROEDIT_COPYRIGHT_YEARS " the veroedit authors.\n"
                            "MIT licence: free to use, change and share, with no warranty.\n";

INSTANTIATE_TEST_SUITE_P(
    , Arguments,
    ::testing::Values(
        ArgumentCase{"Help", {"--help"}, 0, Help, false, ""},
        ArgumentCase{"ShortHelp", {"-h"}, 0, Help, false, ""},
        ArgumentCase{"Version", {"--version"}, 0, Version, true, ""},
        ArgumentCase{"ShortVersion", {"-V"}, 0, Version, true, ""},
        ArgumentCase{"LowerCaseV", {"-v"}, 2, "", true, refusal("-v")},
        ArgumentCase{"FileName", {"sample.gsv"}, 2, "", true, refusal("sample.gsv")},
        ArgumentCase{"NewFileName", {"new.gsv"}, 2, "", true, refusal("new.gsv")},
        ArgumentCase{"UnknownOption", {"--verbose"}, 2, "", true, refusal("--verbose")},
        ArgumentCase{"Empty", {""}, 2, "", true, refusal("")},
        ArgumentCase{"HelpWithMore", {"--help", "sample.gsv"}, 2, "", true, refusal("sample.gsv")},
        ArgumentCase{"VersionTwice", {"--version", "-x"}, 2, "", true, refusal("-x")},
        ArgumentCase{"ShortVersionWithMore", {"-V", "-V"}, 2, "", true, refusal("-V")}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The help fits a terminal of 80 columns without wrapping, and lists each option it takes.
TEST(Help, ListsTheOptionsWithinSeventyNineColumns) {
    RunOptions o;
    o.child.argv = {Veroedit, "--help"};
    RunResult r = run_redirected(o);
    ASSERT_EQ(r.status, (ExitStatus{true, 0})) << r;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
    const std::string::size_type options = r.out.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << r;
    for (const char* option : {"\n  -h, --help ", "\n  -V, --version "})
        EXPECT_NE(r.out.find(option, options), std::string::npos) << option;
}

} // namespace
} // namespace e2e
