// The file seam on a POSIX system: descriptors behind the handles, errno behind the conditions.
#pragma once

#include <termios.h>
#include <utility>
#include <vector>

#include "platform/files.hpp"

namespace plat {

class PosixFiles : public Files {
  public:
    FileStatus open(const std::string& name, FileAccess access, FileHandle& out) override;
    FileStatus create_new(const std::string& name, FileHandle& out) override;
    FileStatus close(FileHandle h) override;
    FileStatus kind_of(const std::string& name, FileKind& out) override;
    FileStatus kind_of(FileHandle h, FileKind& out) override;
    FileStatus read_byte(FileHandle h, std::int64_t offset,
                         std::optional<std::uint8_t>& byte) override;
    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override;
    FileStatus sync(FileHandle h) override;
    FileStatus sync_folder(const std::string& name) override;
    FileStatus lock(FileHandle h, std::int64_t start, std::int64_t length, LockKind kind) override;
    FileStatus reserve(FileHandle h, std::int64_t start, std::int64_t length) override;
    FileStatus size(FileHandle h, std::int64_t& out) override;
    FileStatus set_size(FileHandle h, std::int64_t length) override;
    FileStatus identity(FileHandle h, FileId& out) override;
    FileStatus identity(const std::string& name, FileId& out) override;
    FileStatus make_raw(FileHandle h) override;
    FileStatus list_folder(const std::string& name, std::vector<std::string>& out) override;
    FileStatus current_folder(std::optional<char> drive, FolderName& out) override;
    FileStatus root_of(std::optional<char> drive, std::string& out) override;
    char separator() const override { return '/'; }
    std::size_t longest_name() const override;

  private:
    // The settings that make_raw found, by descriptor; put back and dropped when it is closed.
    std::vector<std::pair<int, termios>> raw_found_;
};

// The condition an errno value stands for, where no operation gives it a meaning of its own.
FileError condition_of_errno(int err);

} // namespace plat
