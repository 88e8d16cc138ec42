// Shared by the save tests: a temporary folder that is removed afterwards, and a way to run
// code that is expected to end in the failure stop.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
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

// Runs body; the message key it stopped with, or -1 when it returned. A stop must end with
// exit status 0 and leave the save file closed.
inline int stop_key(support::World& w, const std::function<void()>& body) {
    con::CurrentFailure = 0;
    int status = w.run_to_end(body);
    if (status == -1) return -1;
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(save::save_file_open());
    return con::CurrentFailure;
}

} // namespace savetest
