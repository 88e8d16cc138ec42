// Shared by the save tests: a temporary folder that is removed afterwards, and a way to run
// code that is expected to end in the failure stop.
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
#include "support/world.hpp"

namespace savetest {

class TempDir {
  public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "veroedit-save-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs body; the failure it stopped with, or nothing when it returned or ended in order. A stop
// must end with exit status 0 and leave the save file closed.
inline std::optional<con::RunError> stop_key(support::World& w, const std::function<void()>& body) {
    con::CurrentFailure = 0;
    int status = w.run_to_end(body);
    if (status == -1) return std::nullopt;
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(save::save_file_open());
    if (con::CurrentFailure == 0) return std::nullopt;
    return con::RunError{con::CurrentFailure};
}

} // namespace savetest
