// The file system on Windows: CreateFileW and the handle calls, with every refusal mapped to a
// condition in one table. Names are the program's code page 437 texts (text.hpp). main()
// reaches it through real_platform(); the layer's own tests build it directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/windows/text.hpp"

namespace plat {

// The condition of a Win32 error code (GetLastError).
FileError file_error_of(unsigned long code);

// The condition of a refusal to open a name for an access: a device name (the last part of the
// name one of CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, whatever its case and extension:
// "lpt1.gsv" is the printer) that leads to nothing (no printer, no port) is a device that is
// not there, not a missing folder; the console, which opens for reading or for writing but not
// both, refuses that access.
FileError open_refusal_of(unsigned long code, const std::string& name, FileAccess access);

// How long a serial device may keep a read or a write waiting before it counts as not ready.
inline constexpr unsigned long DeviceTimeoutMs = 2000;

class Win32Files : public Files {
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
    char separator() const override { return '\\'; }
    // MAX_PATH counts the terminating null.
    std::size_t longest_name() const override { return 259; }

  private:
    // Ranges locked through a handle: Windows unlocks only a range exactly as it was locked,
    // and an exclusive lock waits even for the same handle's shared one.
    struct HeldLock {
        std::intptr_t handle;
        std::int64_t start;
        std::int64_t length;
    };
    std::vector<HeldLock> locks_;
    // Console modes that make_raw changed, by handle, for close to put back.
    std::vector<std::pair<std::intptr_t, unsigned long>> raw_found_;
    // Serial devices that make_raw gave timeouts: a transfer that moves no byte timed out.
    std::vector<std::intptr_t> timed_;

    bool timed(FileHandle h) const;

    void release_overlapping(FileHandle h, std::int64_t start, std::int64_t length);
};

} // namespace plat
