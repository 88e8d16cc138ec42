/*
 * Builds the command line `tool [args...] name`, runs it in the test folder through
 * run_redirected, and hands the result back unchecked.
 */
#include "make_save.hpp"

namespace e2e {

RunResult make_save(const std::string& tool, const TempDir& dir, std::string_view name,
                    const std::vector<std::string>& args) {
    RunOptions run;
    run.child.argv.push_back(tool);
    run.child.argv.insert(run.child.argv.end(), args.begin(), args.end());
    run.child.argv.emplace_back(name);
    run.child.cwd = dir.path();
    return run_redirected(run);
}

} // namespace e2e
