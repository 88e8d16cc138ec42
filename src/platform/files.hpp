// The file system as the save file needs it, in the program's own terms: handles, byte
// offsets, kinds of file and refusals as conditions. Each platform maps its own error codes to
// the conditions in one table of its own; save/ maps the conditions to the failure report's
// messages. Names at this interface are text in the character set in use (cp437_to_text: UTF-8
// or the locale's set on POSIX, code page 437 itself on Windows); each platform turns them into
// what its calls take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Why the file system refused: each platform's codes for the condition (POSIX errno values;
// Win32 error codes), mapped in one table of each backend. What each becomes in the failure
// report is save/'s to say (save_file_messages.cpp).
enum class FileError {
    None,
    // ENOENT; ERROR_FILE_NOT_FOUND. The name itself is missing.
    NotFound,
    // ENOTDIR; ERROR_PATH_NOT_FOUND. A folder on the way is missing or is no folder.
    PathNotFound,
    // ENAMETOOLONG; ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE, ERROR_BAD_PATHNAME,
    // ERROR_DIRECTORY.
    BadName,
    // EACCES; ERROR_ACCESS_DENIED when a name is opened: the permissions refuse the access.
    AccessRefused,
    // EPERM: forbidden whatever the permissions say (an immutable or sealed file).
    NotPermitted,
    // EBADF; ERROR_INVALID_HANDLE, ERROR_INVALID_ACCESS, and ERROR_ACCESS_DENIED from a
    // transfer or a lock on an open handle: the handle's access does not allow it (a write to a
    // file opened for reading only).
    WrongAccess,
    // EROFS; ERROR_WRITE_PROTECT.
    WriteProtected,
    // A sharing or lock conflict with another holder: EAGAIN, EDEADLK, ETXTBSY, EBUSY, ENOLCK
    // outside a lock, and EACCES from a lock; ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
    // ERROR_DRIVE_LOCKED.
    Conflict,
    // ENOSPC, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL.
    MediumFull,
    // A write that the system answered with no byte stored (a count of 0).
    NothingStored,
    // ERROR_CANNOT_MAKE: the folder takes no further entry.
    DirectoryFull,
    // EFBIG; ERROR_FILE_TOO_LARGE: beyond the largest file allowed (a size limit).
    TooLarge,
    // EMFILE, ENFILE; ERROR_TOO_MANY_OPEN_FILES.
    NoFreeHandle,
    // ENOMEDIUM; ERROR_NOT_READY.
    NotReady,
    // EMEDIUMTYPE; ERROR_CRC, ERROR_SECTOR_NOT_FOUND, ERROR_SEEK, ERROR_NOT_DOS_DISK,
    // ERROR_BAD_LENGTH, ERROR_UNRECOGNIZED_MEDIA.
    MediaError,
    // ERROR_WRITE_FAULT, ERROR_READ_FAULT.
    WriteFault,
    // ERROR_OUT_OF_PAPER.
    OutOfPaper,
    // ENXIO, ENODEV; ERROR_BAD_UNIT, ERROR_DEV_NOT_EXIST, ERROR_BAD_NETPATH, ERROR_INVALID_DRIVE
    // (a drive letter with nothing behind it).
    DeviceUnavailable,
    // ETIMEDOUT; ERROR_SEM_TIMEOUT.
    DeviceTimeout,
    // EIO; ERROR_GEN_FAILURE, ERROR_IO_DEVICE, ERROR_BAD_COMMAND.
    DeviceError,
    // ENOMEM; ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY.
    OutOfMemory,
    // EISDIR.
    IsDirectory,
    // EEXIST; ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS: create_new found the name taken.
    Exists,
    // The file system cannot do this here: lock, allocate ahead, or make durable (a device, a
    // folder on some file systems). EOPNOTSUPP, ENOSYS, and for a lock or an allocation also
    // EINVAL, ENOLCK, ENODEV, ESPIPE; ERROR_NOT_SUPPORTED, ERROR_CALL_NOT_IMPLEMENTED,
    // ERROR_INVALID_FUNCTION. Lock and reserve are then passed over.
    NotSupported,
    // Any other code.
    Other,
};

// The outcome of one file call: done, or refused with a condition.
class FileStatus {
  public:
    constexpr FileStatus() = default;
    constexpr FileStatus(FileError e) : error_(e) {} // NOLINT: a condition is a status
    constexpr bool ok() const { return error_ == FileError::None; }
    constexpr FileError error() const { return error_; }
    friend constexpr bool operator==(FileStatus, FileStatus) = default;

  private:
    FileError error_ = FileError::None;
};

// An open file. What the value means is the platform's (a descriptor, a HANDLE); above the
// platform it is only passed back.
struct FileHandle {
    static constexpr std::intptr_t None = -1;
    std::intptr_t value = None;
    constexpr bool open() const { return value != None; }
    friend constexpr bool operator==(FileHandle, FileHandle) = default;
};

enum class FileAccess { ReadWrite, WriteOnly, ReadOnly };

enum class FileKind { File, Directory, CharacterDevice, Other };

enum class LockKind { Unlock, Shared, Exclusive };

// Which file a name or a handle leads to: the same for every name of one file, and different
// for a file that replaced it under its name (POSIX: device and inode; Windows: the volume's
// serial number and the file index).
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend constexpr bool operator==(FileId, FileId) = default;
};

// A transfer at NextByte takes the next byte of a character device, wherever it is; any other
// offset (0 or more) is a place in a file.
inline constexpr std::int64_t NextByte = -1;

// A folder as the system names it: its root ("/", "C:\") and the parts below, as they are.
struct FolderName {
    std::string root;
    std::vector<std::string> parts;
};

class Files {
  public:
    virtual ~Files() = default;

    // Opens an existing name with the access asked for: no sharing restriction and no lock of
    // its own, never as a standard stream, never waiting (a FIFO with no writer), never as the
    // controlling terminal.
    virtual FileStatus open(const std::string& name, FileAccess access, FileHandle& out) = 0;
    // Creates an empty file with ordinary attributes, open for writing. Exists when the name
    // is taken (by a file that appeared meanwhile, or anything else).
    virtual FileStatus create_new(const std::string& name, FileHandle& out) = 0;
    // Puts back what make_raw changed, then closes. The handle is closed whatever the answer.
    virtual FileStatus close(FileHandle h) = 0;

    virtual FileStatus kind_of(const std::string& name, FileKind& out) = 0;
    virtual FileStatus kind_of(FileHandle h, FileKind& out) = 0;

    // One byte at the offset (or the next of a device, at NextByte); nothing in `byte` past
    // the end (or at a device's end). One system call each.
    virtual FileStatus read_byte(FileHandle h, std::int64_t offset,
                                 std::optional<std::uint8_t>& byte) = 0;
    // One byte at the offset (or the next of a device, at NextByte); the file grows to it.
    // NothingStored when the system took none. One system call each.
    virtual FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) = 0;
    // Makes the file's data durable; NotSupported where there is nothing to make durable.
    virtual FileStatus sync(FileHandle h) = 0;
    // Makes a folder's entries (a name created in it) durable; NotSupported where the file
    // system cannot.
    virtual FileStatus sync_folder(const std::string& name) = 0;

    // A lock of this handle over [start, start + length), never waiting: Conflict at once
    // while another holder's lock conflicts (the caller decides how long to try again). Where
    // the system also has whole-file locks that its range locks do not see, both kinds are
    // taken, so that another program holding either kind conflicts. Unlock releases whatever
    // part of the range is held, and the whole-file lock. NotSupported where the file system
    // has no such locks; WrongAccess when the handle's access does not allow the kind.
    virtual FileStatus lock(FileHandle h, std::int64_t start, std::int64_t length,
                            LockKind kind) = 0;
    // Allocates [start, start + length) without changing the file's length, so that later
    // writes there cannot meet a full medium. NotSupported where the system cannot.
    virtual FileStatus reserve(FileHandle h, std::int64_t start, std::int64_t length) = 0;
    // The file's length in bytes, and a new length: cut, or grown with zeros.
    virtual FileStatus size(FileHandle h, std::int64_t& out) = 0;
    virtual FileStatus set_size(FileHandle h, std::int64_t length) = 0;
    // Which file the open handle is, and which file the name leads to now.
    virtual FileStatus identity(FileHandle h, FileId& out) = 0;
    virtual FileStatus identity(const std::string& name, FileId& out) = 0;
    // Sets a character device to pass bytes unchanged and reads to wait for them; close puts
    // its settings back. A device that has no such settings passes bytes unchanged already.
    virtual FileStatus make_raw(FileHandle h) = 0;

    // The names in a folder, without "." and "..".
    virtual FileStatus list_folder(const std::string& name, std::vector<std::string>& out) = 0;
    // The current folder of a drive (a letter as typed), or of the current drive. A drive that
    // does not exist, or where the system has no drives: DeviceUnavailable.
    virtual FileStatus current_folder(std::optional<char> drive, FolderName& out) = 0;
    // The root of a drive, or of the current drive ("/" where there are none), for a name that
    // starts there. DeviceUnavailable as above.
    virtual FileStatus root_of(std::optional<char> drive, std::string& out) = 0;

    // Facts of the platform's names: the separator it puts between parts (both '/' and '\'
    // are taken from the player), and the longest full name in bytes.
    virtual char separator() const = 0;
    virtual std::size_t longest_name() const = 0;
};

} // namespace plat
