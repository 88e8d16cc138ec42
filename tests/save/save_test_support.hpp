// Shared by the save tests: the temporary folder, and a way to run code that is expected to end
// in the failure stop.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "console/failure.hpp"
#include "save/save_file.hpp"
#include "support/temp_dir.hpp"
#include "support/world.hpp"

namespace savetest {

using support::TempDir;

// Runs body; the failure it stopped with, or nothing when it returned or ended in order. A stop
// must end with exit status 0 and leave the save file closed.
inline std::optional<con::RunError> stop_key(support::World& w, const std::function<void()>& body) {
    int status = w.run_to_end(body);
    if (status == -1) return std::nullopt;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(w.files_all_closed());
    return w.reported_failure();
}

} // namespace savetest
