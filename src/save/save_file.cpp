#include "save/save_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/platform.hpp"

namespace save {

namespace {

// The one open save file: the module's whole state (reset_save_state puts it back).
struct SaveFile {
    int fd = -1;
    bool device = false;   // a character device: bytes in sequence, positions ignored
    int write_refusal = 0; // why reading and writing was refused at opening (errno), else 0
};

SaveFile save_file;

plat::Files& files() {
    return *plat::current().files;
}

// ---- the errno table ----------------------------------------------------------------

struct ErrnoMessage {
    int err;
    con::RunError open; // opening and creating
    con::RunError read;
    con::RunError write; // writing, making durable, closing
};

// Conditions the system reports as errno, against the messages of the failure report. What
// is not listed is a refusal of the access or the transfer.
constexpr ErrnoMessage ErrnoTable[] = {
    // a folder on the way is missing, or the name is too long to be looked up at all
    {ENOENT, con::msg::PathNotFound, con::msg::PathFileAccessError, con::msg::PathFileAccessError},
    {ENOTDIR, con::msg::PathNotFound, con::msg::PathFileAccessError, con::msg::PathFileAccessError},
    {ENAMETOOLONG, con::msg::BadFileName, con::msg::PathFileAccessError,
     con::msg::PathFileAccessError},
    // write-protected medium
    {EROFS, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    // refused by permission at opening; on a write, a file that forbids writing (immutable,
    // sealed)
    {EPERM, con::msg::PathFileAccessError, con::msg::PathFileAccessError,
     con::msg::PermissionDenied},
    // sharing and lock conflicts (EWOULDBLOCK is EAGAIN on Linux)
    {EAGAIN, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    {EDEADLK, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    {ENOLCK, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    {ETXTBSY, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    {EBUSY, con::msg::PermissionDenied, con::msg::PermissionDenied, con::msg::PermissionDenied},
    // no room: the folder takes no further entry when creating; the medium is full on a write
    {ENOSPC, con::msg::TooManyFiles, con::msg::DiskFull, con::msg::DiskFull},
    {EDQUOT, con::msg::TooManyFiles, con::msg::DiskFull, con::msg::DiskFull},
    {EFBIG, con::msg::PathFileAccessError, con::msg::PathFileAccessError, con::msg::DiskFull},
    // the medium and the device
    {EIO, con::msg::DeviceIOError, con::msg::DeviceIOError, con::msg::DeviceIOError},
    {ENXIO, con::msg::DeviceUnavailable, con::msg::DeviceUnavailable, con::msg::DeviceUnavailable},
    {ENODEV, con::msg::DeviceUnavailable, con::msg::DeviceUnavailable, con::msg::DeviceUnavailable},
    {ENOMEDIUM, con::msg::DiskNotReady, con::msg::DiskNotReady, con::msg::DiskNotReady},
    {EMEDIUMTYPE, con::msg::DiskMediaError, con::msg::DiskMediaError, con::msg::DiskMediaError},
    {ETIMEDOUT, con::msg::DeviceTimeout, con::msg::DeviceTimeout, con::msg::DeviceTimeout},
    {ENOMEM, con::msg::OutOfMemory, con::msg::OutOfMemory, con::msg::OutOfMemory},
};

// ---- preparing the name ---------------------------------------------------------------

constexpr std::string_view RefusedCharacters = "\"+,:;<=>[]|*?";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// Device words take the first four characters before a colon in the fifth.
std::optional<con::RunError> device_refusal(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    std::string word;
    for (char c : name.substr(0, 4)) word += ascii_upper(c);
    for (std::string_view w : {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3"})
        if (word == w) return con::msg::BadFileMode;
    if (word == "PIPE") return con::msg::DeviceUnavailable;
    return std::nullopt;
}

// Splits an absolute folder name from the system into its parts (taken as they are: the
// system's own names are not held to the rules for typed names).
std::vector<std::string> system_parts(const std::string& folder) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : folder) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// ---- opening --------------------------------------------------------------------------

// O_NONBLOCK: no kind of file makes the open itself wait (a FIFO opened for reading only
// would wait for a writer). It matters to nothing else on a regular file, and a device
// gets it cleared.
constexpr int OpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Refusals of reading and writing after which writing only, then reading only, are tried.
bool write_refused(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

struct Opened {
    int fd = -1; // or -errno
    FileOp op = FileOp::Open;
    int write_refusal = 0;
};

Opened open_with_fallbacks(const std::string& path) {
    Opened o;
    o.fd = files().open(path, O_RDWR | OpenFlags, 0);
    if (o.fd >= 0 || !write_refused(-o.fd)) return o;
    o.write_refusal = -o.fd;
    for (int access : {O_WRONLY, O_RDONLY}) {
        o.fd = files().open(path, access | OpenFlags, 0);
        if (o.fd >= 0) return o;
    }
    return o;
}

std::string joined(const std::string& folder, std::string_view name) {
    // Built by appending: GCC 12 at -O3 takes "/" + std::string for an overlapping copy
    // (a false -Wrestrict, fatal with -Werror).
    std::string out = folder;
    if (out != "/") out += '/';
    out += name;
    return out;
}

// The name does not exist, or a folder on its way does not.
Opened open_missing(const std::string& path, con::Where where) {
    Opened fail;
    std::size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(slash + 1);
    if (base.empty()) { // the name of a folder (it ended in a separator)
        fail.fd = -ENOENT;
        return fail;
    }
    struct stat st {};
    if (int r = files().stat(folder, &st); r < 0) {
        fail.fd = r;
        return fail;
    }
    if (!S_ISDIR(st.st_mode)) {
        fail.fd = -ENOTDIR;
        return fail;
    }
    // A save typed in another case than it has on disk is that save, not a new empty one:
    // but only when the match is unambiguous.
    std::vector<std::string> names;
    if (files().list_dir(folder, names) == 0) {
        const std::string* match = nullptr;
        int matches = 0;
        for (const auto& n : names)
            if (equal_ignoring_ascii_case(n, base)) {
                match = &n;
                ++matches;
            }
        if (matches == 1) return open_with_fallbacks(joined(folder, *match));
    }
    int fd = files().open(path, O_WRONLY | O_CREAT | O_EXCL | OpenFlags, 0666);
    if (fd < 0 && fd != -EEXIST) { // EEXIST: it appeared meanwhile; open what is there
        fail.fd = fd;
        fail.op = FileOp::Create;
        return fail;
    }
    if (fd >= 0) {
        int r = files().close(fd);
        if (r < 0 && r != -EINTR) con::failure_stop(message_for_errno(FileOp::Close, -r), where);
        // The new name is durable only once its folder is. A file system that cannot sync a
        // folder (EINVAL) offers nothing more to wait for.
        r = files().sync_dir(folder);
        if (r < 0 && r != -EINVAL) con::failure_stop(message_for_errno(FileOp::Sync, -r), where);
    }
    return open_with_fallbacks(path);
}

[[noreturn]] void fail_open(FileOp op, int err, con::Where where) {
    con::failure_stop(message_for_errno(op, err), where);
}

// Only regular files and character devices are read and written byte by byte: a block
// device, a FIFO or a socket is refused before anything is read or written.
bool usable_kind(mode_t mode) {
    return S_ISREG(mode) || S_ISCHR(mode);
}

// The file counts as closed from here on, whatever the system answers.
int forget_and_close() {
    int fd = save_file.fd;
    bool device = save_file.device;
    save_file = SaveFile{};
    if (fd < 0) return 0;
    // A terminal named as the save gets back the settings it had. Best effort: what was
    // written is in the device whatever its settings are now.
    if (device) files().restore_raw(fd);
    int r = files().close(fd);
    return r == -EINTR ? 0 : r; // Linux has released the descriptor even then
}

void require_open(con::Where where) {
    if (save_file.fd < 0) con::failure_stop(con::msg::BadFileNameOrNumber, where);
}

// The message for a failed write or sync (errno; 0 for a write that stored nothing).
con::RunError write_failure(int err) {
    // A file opened for reading only because its medium is write-protected reports the
    // protection, not the descriptor.
    if (err == EBADF && save_file.write_refusal == EROFS) err = EROFS;
    return err == 0 ? con::msg::DiskFull : message_for_errno(FileOp::Write, err);
}

// The byte range's start and length as file offsets.
std::pair<off_t, off_t> offsets_of(PositionRange r) {
    return {static_cast<off_t>(r.first) - 1, static_cast<off_t>(r.last) - r.first + 1};
}

// Refusals that mean only "not here": the file system cannot lock or allocate ahead, or the
// file's access does not allow the kind asked for (a lock needing reading on a file opened for
// writing only, and the other way round). The operation is passed over; the reads and writes
// that follow report whatever really stands in their way.
bool not_available_here(int err) {
    return err == EBADF || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == ENOLCK ||
           err == ENODEV || err == ESPIPE;
}

} // namespace

con::RunError message_for_errno(FileOp op, int err) {
    for (const auto& row : ErrnoTable) {
        if (row.err != err) continue;
        switch (op) {
        case FileOp::Open:
        case FileOp::Create: return row.open;
        case FileOp::Read: return row.read;
        case FileOp::Write:
        case FileOp::Close:
        case FileOp::Sync: return row.write;
        }
    }
    return con::msg::PathFileAccessError;
}

std::variant<std::string, con::RunError> prepare_name(std::string_view name) {
    if (name.empty()) return con::msg::BadFileNameOrNumber;
    if (auto refusal = device_refusal(name)) return *refusal;
    // Linux has no drive letters: a drive prefix names a drive that is not there.
    if (name.size() >= 2 && name[1] == ':') return con::msg::DeviceUnavailable;

    std::vector<std::string> parts;
    if (!is_separator(name.front())) {
        std::string cwd;
        if (files().current_dir(cwd) < 0 || cwd.empty() || cwd.front() != '/')
            return con::msg::DeviceUnavailable;
        parts = system_parts(cwd);
    }

    std::string part;
    auto end_part = [&]() -> bool {
        std::string p = std::move(part);
        part.clear();
        if (p.empty() || p == ".") return true;
        if (p == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            return true;
        }
        if (p.front() == '.') return false;
        if (p.find('.') != p.rfind('.')) return false;
        parts.push_back(plat::cp437_to_text(p));
        return true;
    };
    for (char c : name) {
        if (is_separator(c)) {
            if (!end_part()) return con::msg::BadFileName;
            continue;
        }
        auto code = static_cast<unsigned char>(c);
        if (code < 32 || RefusedCharacters.find(c) != std::string_view::npos)
            return con::msg::BadFileName;
        part += c;
    }
    if (!end_part()) return con::msg::BadFileName;

    std::string full;
    for (const auto& p : parts) full += "/" + p;
    // A name that ends in a separator names a folder: keep that for the system to judge.
    if (full.empty() || is_separator(name.back())) full += "/";
    if (full.size() > PATH_MAX - 1) return con::msg::BadFileName;
    return full;
}

void open_save_file(std::string_view name, con::Where where) {
    if (save_file.fd >= 0) forget_and_close();
    auto prepared = prepare_name(name);
    if (auto* e = std::get_if<con::RunError>(&prepared)) con::failure_stop(*e, where);
    const std::string& path = std::get<std::string>(prepared);

    Opened o = open_with_fallbacks(path);
    if (o.fd == -ENOENT) o = open_missing(path, where);
    // A socket cannot be opened at all.
    if (struct stat st{};
        o.fd == -ENXIO && files().stat(path, &st) == 0 && !usable_kind(st.st_mode))
        con::failure_stop(con::msg::BadFileMode, where);
    if (o.fd < 0) fail_open(o.op, -o.fd, where);

    save_file.fd = o.fd;
    save_file.write_refusal = o.write_refusal;
    con::register_closer(&close_save_file);

    struct stat st {};
    if (int r = files().fstat(save_file.fd, &st); r < 0) fail_open(FileOp::Open, -r, where);
    // Opened for reading only, a folder would fail only at its first read.
    if (S_ISDIR(st.st_mode)) fail_open(FileOp::Open, EISDIR, where);
    if (!usable_kind(st.st_mode)) con::failure_stop(con::msg::BadFileMode, where);
    if (S_ISCHR(st.st_mode)) {
        save_file.device = true;
        if (int r = files().set_blocking(save_file.fd); r < 0) fail_open(FileOp::Open, -r, where);
        // A device without a line discipline (ENOTTY: /dev/null and the like) passes bytes
        // unchanged already.
        int r = files().make_raw(save_file.fd);
        if (r < 0 && r != -ENOTTY) con::failure_stop(con::msg::DeviceIOError, where);
    }
}

std::uint8_t read_byte(Position position, con::Where where) {
    if (position < 1) con::failure_stop(con::msg::BadRecordNumber, where);
    require_open(where);
    std::uint8_t b = 0;
    ssize_t r;
    do {
        r = save_file.device ? files().read(save_file.fd, &b, 1)
                             : files().pread(save_file.fd, &b, 1, static_cast<off_t>(position) - 1);
    } while (r == -EINTR);
    if (r < 0) con::failure_stop(message_for_errno(FileOp::Read, static_cast<int>(-r)), where);
    return r == 0 ? 0 : b;
}

void write_byte(Position position, std::uint8_t value, con::Where where) {
    if (position < 1) con::failure_stop(con::msg::BadRecordNumber, where);
    require_open(where);
    if (auto e = try_write_byte(position, value)) fail_save_transfer(*e, where);
}

std::optional<con::RunError> try_write_byte(Position position, std::uint8_t value) {
    if (position < 1) return con::msg::BadRecordNumber;
    if (save_file.fd < 0) return con::msg::BadFileNameOrNumber;
    ssize_t r = save_file.device
                    ? files().write(save_file.fd, &value, 1)
                    : files().pwrite(save_file.fd, &value, 1, static_cast<off_t>(position) - 1);
    if (r == 1) return std::nullopt;
    return write_failure(r < 0 ? static_cast<int>(-r) : 0);
}

std::optional<con::RunError> try_sync_save_file() {
    if (save_file.fd < 0) return con::msg::BadFileNameOrNumber;
    int r = files().fdatasync(save_file.fd);
    // A terminal or similar device has nothing to make durable.
    if (r == 0 || (save_file.device && (r == -EINVAL || r == -EROFS))) return std::nullopt;
    return write_failure(-r);
}

void fail_save_transfer(con::RunError e, con::Where where, std::string_view note) {
    if (e == con::msg::DiskFull) forget_and_close();
    con::failure_stop(e, where, note);
}

void reserve_save_range(PositionRange range, con::Where where) {
    require_open(where);
    if (save_file.device) return;
    auto [start, length] = offsets_of(range);
    int r = files().reserve(save_file.fd, start, length);
    if (r == 0 || not_available_here(-r)) return;
    fail_save_transfer(write_failure(-r), where);
}

SaveLock::SaveLock(std::initializer_list<PositionRange> ranges, Kind kind, con::Where where) {
    require_open(where);
    if (save_file.device || ranges.size() == 0) return;
    span_ = *ranges.begin();
    for (PositionRange r : ranges) {
        auto [start, length] = offsets_of(r);
        int got =
            files().lock(save_file.fd, start, length,
                         kind == Kind::Shared ? plat::LockKind::Shared : plat::LockKind::Exclusive);
        span_.first = std::min(span_.first, r.first);
        span_.last = std::max(span_.last, r.last);
        if (got == 0) {
            held_ = true;
            continue;
        }
        if (not_available_here(-got)) continue;
        // A conflict the system reports as such is the sharing conflict of the message table.
        int err = -got == EACCES ? EAGAIN : -got;
        fail_save_transfer(kind == Kind::Shared ? message_for_errno(FileOp::Read, err)
                                                : write_failure(err),
                           where);
    }
}

SaveLock::~SaveLock() {
    if (!held_ || save_file.fd < 0) return;
    auto [start, length] = offsets_of(span_);
    files().lock(save_file.fd, start, length, plat::LockKind::Unlock);
}

std::uint8_t byte_to_char(std::int16_t code, con::Where where) {
    if (code < 0 || code > 255) con::failure_stop(con::msg::IllegalFunctionCall, where);
    return static_cast<std::uint8_t>(code);
}

void sync_save_file(con::Where where) {
    require_open(where);
    if (auto e = try_sync_save_file()) fail_save_transfer(*e, where);
}

void close_save_file() {
    if (save_file.fd < 0) return;
    if (int r = forget_and_close(); r < 0) con::failure_stop(message_for_errno(FileOp::Close, -r));
}

bool save_file_open() {
    return save_file.fd >= 0;
}

bool save_file_is_device() {
    return save_file.device;
}

void reset_save_state() {
    if (save_file.fd >= 0 && plat::current().files) {
        if (save_file.device) plat::current().files->restore_raw(save_file.fd);
        plat::current().files->close(save_file.fd);
    }
    save_file = SaveFile{};
    con::register_closer(nullptr);
}

} // namespace save
