// A fresh folder for one test, removed with everything in it afterwards: the one temporary
// folder of every kind of test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

class TempDir {
  public:
    TempDir();
    // A folder in memory (/dev/shm) where the system has one, else as above: for many files.
    enum class InMemory { Preferred };
    explicit TempDir(InMemory);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const; // throws when it cannot be read
    bool exists(std::string_view name) const;
    std::vector<std::string> names() const; // sorted
    // Empty files with these names, made as cheaply as the system allows.
    void touch_all(const std::vector<std::string>& names) const;

  private:
    std::string path_;
};

} // namespace support
