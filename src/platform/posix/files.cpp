#include "platform/posix/files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/calls.hpp"

namespace plat {

namespace {

struct ErrnoCondition {
    int err;
    FileError error;
};

// What each errno value means to the program. Not listed: Other.
constexpr ErrnoCondition ErrnoTable[] = {
    {ENOENT, FileError::NotFound},
    {ENOTDIR, FileError::PathNotFound},
    {ENAMETOOLONG, FileError::BadName},
    {EACCES, FileError::AccessRefused},
    {EPERM, FileError::NotPermitted},
    {EBADF, FileError::WrongAccess},
    {EROFS, FileError::WriteProtected},
    // sharing and lock conflicts (EWOULDBLOCK is EAGAIN on Linux)
    {EAGAIN, FileError::Conflict},
    {EDEADLK, FileError::Conflict},
    {ENOLCK, FileError::Conflict},
    {ETXTBSY, FileError::Conflict},
    {EBUSY, FileError::Conflict},
    {ENOSPC, FileError::MediumFull},
    {EDQUOT, FileError::MediumFull},
    {EFBIG, FileError::TooLarge},
    {EMFILE, FileError::NoFreeHandle},
    {ENFILE, FileError::NoFreeHandle},
    {ENOMEDIUM, FileError::NotReady},
    {EMEDIUMTYPE, FileError::MediaError},
    {ENXIO, FileError::DeviceUnavailable},
    {ENODEV, FileError::DeviceUnavailable},
    {ETIMEDOUT, FileError::DeviceTimeout},
    {EIO, FileError::DeviceError},
    {ENOMEM, FileError::OutOfMemory},
    {EISDIR, FileError::IsDirectory},
    {EEXIST, FileError::Exists},
    {EOPNOTSUPP, FileError::NotSupported},
    {ENOSYS, FileError::NotSupported},
};

// The answers of a lock or an allocation that mean only that this file system (or this kind
// of file) has none.
bool unsupported_here(int err) {
    return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == ENOLCK || err == ENODEV ||
           err == ESPIPE;
}

// The call made again while a signal interrupts it (the POSIX layer's retry: nothing above
// meets EINTR); its errno on failure, 0 on success, with r holding its result.
template <typename Call> int retried(Call call, long& r) {
    r = static_cast<long>(retry(call));
    return r < 0 ? static_cast<int>(-r) : 0;
}

template <typename Call> int retried(Call call) {
    long r = 0;
    return retried(call, r);
}

FileStatus status_of(int err) {
    return err == 0 ? FileStatus{} : FileStatus{condition_of_errno(err)};
}

int fd_of(FileHandle h) {
    return static_cast<int>(h.value);
}

// A descriptor of the standard streams' range is moved above it: a program started with one
// of them closed would otherwise take the file for that stream, and write its log into it.
int above_standard_streams(int fd, int& err) {
    if (fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    err = moved >= 0 ? 0 : errno;
    ::close(fd);
    return moved;
}

// O_NONBLOCK: no kind of file makes the open itself wait (a FIFO opened for reading only
// would wait for a writer). It matters to nothing else on a regular file, and make_raw clears
// it on a device.
constexpr int OpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

FileStatus open_fd(const std::string& name, int flags, mode_t mode, FileHandle& out) {
    long fd = -1;
    int err = retried([&] { return ::open(name.c_str(), flags, mode); }, fd);
    if (err == 0) fd = above_standard_streams(static_cast<int>(fd), err);
    if (err != 0) return status_of(err);
    out.value = fd;
    return {};
}

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    return FileKind::Other;
}

// The device and inode alone: a stat that asks for the file's times makes the next fdatasync
// of the file dearer on some file systems (seen on ext4: some 40 us an edit).
FileStatus identity_at(int dir, const char* name, int flags, FileId& out) {
    struct statx stx {};
    if (int err = retried([&] { return ::statx(dir, name, flags, STATX_INO, &stx); }))
        return status_of(err);
    out = {std::uint64_t{stx.stx_dev_major} << 32 | stx.stx_dev_minor, stx.stx_ino};
    return {};
}

int access_flags(FileAccess access) {
    switch (access) {
    case FileAccess::ReadWrite: return O_RDWR;
    case FileAccess::WriteOnly: return O_WRONLY;
    case FileAccess::ReadOnly: return O_RDONLY;
    }
    return O_RDONLY;
}

} // namespace

FileError condition_of_errno(int err) {
    for (const auto& row : ErrnoTable)
        if (row.err == err) return row.error;
    return FileError::Other;
}

FileStatus PosixFiles::open(const std::string& name, FileAccess access, FileHandle& out) {
    return open_fd(name, access_flags(access) | OpenFlags, 0, out);
}

FileStatus PosixFiles::create_new(const std::string& name, FileHandle& out) {
    return open_fd(name, O_WRONLY | O_CREAT | O_EXCL | OpenFlags, 0666, out);
}

FileStatus PosixFiles::close(FileHandle h) {
    const int fd = fd_of(h);
    auto found = std::find_if(raw_found_.begin(), raw_found_.end(),
                              [fd](const auto& f) { return f.first == fd; });
    if (found != raw_found_.end()) {
        // Best effort: what was written is in the device whatever its settings are now.
        const termios settings = found->second;
        raw_found_.erase(found);
        retried([&] { return ::tcsetattr(fd, TCSANOW, &settings); });
    }
    // Never retried: on Linux the descriptor is gone even when close reports EINTR, and a
    // retry could close a descriptor opened meanwhile. An interruption is no failure.
    if (::close(fd) == 0 || errno == EINTR) return {};
    return status_of(errno);
}

FileStatus PosixFiles::kind_of(const std::string& name, FileKind& out) {
    struct stat st {};
    if (int err = retried([&] { return ::stat(name.c_str(), &st); })) return status_of(err);
    out = kind_of_mode(st.st_mode);
    return {};
}

FileStatus PosixFiles::kind_of(FileHandle h, FileKind& out) {
    struct stat st {};
    if (int err = retried([&] { return ::fstat(fd_of(h), &st); })) return status_of(err);
    out = kind_of_mode(st.st_mode);
    return {};
}

FileStatus PosixFiles::read_byte(FileHandle h, std::int64_t offset,
                                 std::optional<std::uint8_t>& byte) {
    std::uint8_t b = 0;
    long n = 0;
    int err =
        offset == NextByte
            ? retried([&] { return ::read(fd_of(h), &b, 1); }, n)
            : retried([&] { return ::pread(fd_of(h), &b, 1, static_cast<off_t>(offset)); }, n);
    if (err != 0) return status_of(err);
    byte = n == 0 ? std::nullopt : std::optional<std::uint8_t>(b);
    return {};
}

FileStatus PosixFiles::write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) {
    long n = 0;
    int err =
        offset == NextByte
            ? retried([&] { return ::write(fd_of(h), &byte, 1); }, n)
            : retried([&] { return ::pwrite(fd_of(h), &byte, 1, static_cast<off_t>(offset)); }, n);
    if (err != 0) return status_of(err);
    return n == 1 ? FileStatus{} : FileStatus{FileError::NothingStored};
}

FileStatus PosixFiles::sync(FileHandle h) {
    int err = retried([&] { return ::fdatasync(fd_of(h)); });
    return err == EINVAL ? FileError::NotSupported : status_of(err);
}

FileStatus PosixFiles::sync_folder(const std::string& name) {
    FileHandle folder;
    if (auto s = open_fd(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, folder); !s.ok()) return s;
    int err = retried([&] { return ::fsync(fd_of(folder)); });
    ::close(fd_of(folder));
    // A file system that cannot sync a folder offers nothing more to wait for.
    return err == EINVAL ? FileError::NotSupported : status_of(err);
}

namespace {

// A whole-file lock of the kind that flock(2) takes: some programs (sync tools, editors) lock
// only that way, and record locks do not see it, nor it them. Never waiting, as below.
int whole_file_lock(int fd, LockKind kind) {
    const int op = kind == LockKind::Unlock   ? LOCK_UN
                   : kind == LockKind::Shared ? LOCK_SH
                                              : LOCK_EX;
    return retried([&] { return ::flock(fd, op | LOCK_NB); });
}

// The record lock over the range, as an open file description's own (F_OFD_SETLK).
int range_lock(int fd, std::int64_t start, std::int64_t length, LockKind kind) {
    struct flock l {};
    l.l_type = kind == LockKind::Unlock ? F_UNLCK : kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(start);
    l.l_len = static_cast<off_t>(length);
    // l_pid stays 0, as open-file-description locks require.
    return retried([&] { return ::fcntl(fd, F_OFD_SETLK, &l); });
}

FileStatus lock_status(int err) {
    // EWOULDBLOCK from flock, EACCES from a record lock as some systems say it: another holder.
    if (err == EACCES || err == EWOULDBLOCK) return FileError::Conflict;
    if (unsupported_here(err)) return FileError::NotSupported;
    return status_of(err);
}

} // namespace

// Both kinds of lock, so that another program holding either kind is seen: the whole file's
// first, then the range's; released the other way round. Never waiting: a holder that is
// stopped or hung would keep this program waiting for good. Where the file system has only one
// of the two kinds, that one is taken.
FileStatus PosixFiles::lock(FileHandle h, std::int64_t start, std::int64_t length, LockKind kind) {
    const int fd = fd_of(h);
    if (kind == LockKind::Unlock) {
        const int range = range_lock(fd, start, length, kind);
        const int whole = whole_file_lock(fd, kind);
        return lock_status(range != 0 ? range : whole);
    }
    const FileStatus whole = lock_status(whole_file_lock(fd, kind));
    if (!whole.ok() && whole.error() != FileError::NotSupported) return whole;
    const FileStatus range = lock_status(range_lock(fd, start, length, kind));
    if (range.ok()) return range;
    if (range.error() == FileError::NotSupported) return whole;
    // Not held after all: the caller tries again or goes on without either.
    if (whole.ok()) whole_file_lock(fd, LockKind::Unlock);
    return range;
}

FileStatus PosixFiles::reserve(FileHandle h, std::int64_t start, std::int64_t length) {
    int err = retried([&] {
        return ::fallocate(fd_of(h), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                           static_cast<off_t>(length));
    });
    return unsupported_here(err) ? FileError::NotSupported : status_of(err);
}

FileStatus PosixFiles::size(FileHandle h, std::int64_t& out) {
    struct stat st {};
    if (int err = retried([&] { return ::fstat(fd_of(h), &st); })) return status_of(err);
    out = st.st_size;
    return {};
}

FileStatus PosixFiles::set_size(FileHandle h, std::int64_t length) {
    return status_of(retried([&] { return ::ftruncate(fd_of(h), static_cast<off_t>(length)); }));
}

FileStatus PosixFiles::identity(FileHandle h, FileId& out) {
    return identity_at(fd_of(h), "", AT_EMPTY_PATH, out);
}

FileStatus PosixFiles::identity(const std::string& name, FileId& out) {
    return identity_at(AT_FDCWD, name.c_str(), 0, out);
}

FileStatus PosixFiles::make_raw(FileHandle h) {
    const int fd = fd_of(h);
    // Opened without waiting; from here reads wait for the device.
    long flags = 0;
    if (int err = retried([&] { return ::fcntl(fd, F_GETFL); }, flags)) return status_of(err);
    if (flags & O_NONBLOCK) {
        int err =
            retried([&] { return ::fcntl(fd, F_SETFL, static_cast<int>(flags) & ~O_NONBLOCK); });
        if (err != 0) return status_of(err);
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        // No line discipline (/dev/null and the like): bytes pass unchanged already.
        return errno == ENOTTY ? FileStatus{} : status_of(errno);
    }
    auto found = std::find_if(raw_found_.begin(), raw_found_.end(),
                              [fd](const auto& f) { return f.first == fd; });
    if (found == raw_found_.end()) raw_found_.emplace_back(fd, t);
    ::cfmakeraw(&t);
    return status_of(retried([&] { return ::tcsetattr(fd, TCSANOW, &t); }));
}

FileStatus PosixFiles::list_folder(const std::string& name, std::vector<std::string>& out) {
    DIR* d = ::opendir(name.c_str());
    if (!d) return status_of(errno);
    int err = 0;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            err = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return status_of(err);
}

FileStatus PosixFiles::current_folder(std::optional<char> drive, FolderName& out) {
    if (drive) return FileError::DeviceUnavailable; // no drive letters here
    std::vector<char> buf(256);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return status_of(errno);
        buf.resize(buf.size() * 2);
    }
    // A folder out of reach (another root, a removed one) is no name to build on.
    if (buf[0] != '/') return FileError::PathNotFound;
    // Assigned as a character: GCC 12 at -O3 warns of an overlapping copy for "/" (a false
    // -Wrestrict, fatal with -Werror).
    out.root.assign(1, '/');
    out.parts.clear();
    std::string part;
    for (const char* c = buf.data() + 1;; ++c) {
        if (*c == '/' || *c == '\0') {
            if (!part.empty()) out.parts.push_back(std::move(part));
            part.clear();
            if (*c == '\0') break;
        } else {
            part += *c;
        }
    }
    return {};
}

FileStatus PosixFiles::root_of(std::optional<char> drive, std::string& out) {
    if (drive) return FileError::DeviceUnavailable;
    out.assign(1, '/'); // as above
    return {};
}

std::size_t PosixFiles::longest_name() const {
    return PATH_MAX - 1; // the terminating NUL is in PATH_MAX
}

} // namespace plat
