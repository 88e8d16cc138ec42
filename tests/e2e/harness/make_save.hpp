// The save-file maker, run in a test folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"
#include "support/temp_dir.hpp"

namespace e2e {

using support::TempDir;

// Runs the save-file maker (`tool [args...] name`) in the folder. The result shows why it
// failed when it did.
RunResult make_save(const std::string& tool, const TempDir& dir, std::string_view name,
                    const std::vector<std::string>& args = {});

} // namespace e2e
