// Opening the save file: the fallbacks of the access, creating a name that is missing, and
// the kinds of file that can be a save. Closing it.
#include <string>
#include <vector>

#include "save/save_file_state.hpp"

namespace save {

namespace detail {
namespace {
SaveState* session = nullptr;
}
SaveState& state() {
    return *session;
}
} // namespace detail

namespace {

using detail::ascii_upper;
using detail::file_state;
using detail::files;
using plat::FileAccess;
using plat::FileError;
using plat::FileKind;
using plat::FileStatus;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// Refusals of reading and writing after which writing only, then reading only, are tried.
bool write_refused(FileError e) {
    return e == FileError::AccessRefused || e == FileError::NotPermitted ||
           e == FileError::WriteProtected;
}

struct Opened {
    FileStatus status;
    plat::FileHandle handle;
    FileOp op = FileOp::Open;
    FileError write_refusal = FileError::None;
    FileAccess access = FileAccess::ReadWrite;
    std::string path; // the name that was opened
};

Opened open_with_fallbacks(const std::string& path) {
    Opened o;
    o.path = path;
    o.status = files().open(path, FileAccess::ReadWrite, o.handle);
    if (o.status.ok() || !write_refused(o.status.error())) return o;
    o.write_refusal = o.status.error();
    for (FileAccess access : {FileAccess::WriteOnly, FileAccess::ReadOnly}) {
        o.access = access;
        o.status = files().open(path, access, o.handle);
        if (o.status.ok()) return o;
    }
    return o;
}

// The folder part of a prepared full name (its parts split by the platform's separator only:
// the system's own names may hold the other); the root keeps its separator.
std::string folder_of(const std::string& path, std::size_t last_separator) {
    bool below_root = path.find(files().separator()) < last_separator;
    return path.substr(0, below_root ? last_separator : last_separator + 1);
}

std::string joined(const std::string& folder, std::string_view name) {
    // Built by appending: GCC 12 at -O3 takes "/" + std::string for an overlapping copy
    // (a false -Wrestrict, fatal with -Werror).
    std::string out = folder;
    if (out.empty() || out.back() != files().separator()) out += files().separator();
    out += name;
    return out;
}

Opened failed(FileError e, FileOp op = FileOp::Open) {
    Opened o;
    o.status = e;
    o.op = op;
    return o;
}

// The name does not exist, or a folder on its way does not.
Opened open_missing(const std::string& path, con::Where where) {
    std::size_t slash = path.rfind(files().separator());
    std::string folder = folder_of(path, slash);
    std::string base = path.substr(slash + 1);
    if (base.empty()) return failed(FileError::NotFound); // a folder's name (ends in a separator)
    FileKind kind{};
    if (auto s = files().kind_of(folder, kind); !s.ok()) return failed(s.error());
    if (kind != FileKind::Directory) return failed(FileError::PathNotFound);
    // A save typed in another case than it has on disk is that save, not a new empty one:
    // but only when the match is unambiguous.
    std::vector<std::string> names;
    if (files().list_folder(folder, names).ok()) {
        const std::string* match = nullptr;
        int matches = 0;
        for (const auto& n : names)
            if (equal_ignoring_ascii_case(n, base)) {
                match = &n;
                ++matches;
            }
        if (matches == 1) return open_with_fallbacks(joined(folder, *match));
    }
    plat::FileHandle created;
    FileStatus s = files().create_new(path, created);
    // Exists: it appeared meanwhile; open what is there.
    if (!s.ok() && s.error() != FileError::Exists) return failed(s.error(), FileOp::Create);
    if (s.ok()) {
        if (auto c = files().close(created); !c.ok())
            con::failure_stop(message_for(FileOp::Close, c.error()), where);
        // The new name is durable only once its folder is. A file system that cannot sync a
        // folder offers nothing more to wait for.
        if (auto d = files().sync_folder(folder); !d.ok() && d.error() != FileError::NotSupported)
            con::failure_stop(message_for(FileOp::Sync, d.error()), where);
    }
    return open_with_fallbacks(path);
}

[[noreturn]] void fail_open(FileOp op, FileError e, con::Where where) {
    con::failure_stop(message_for(op, e), where);
}

// Only regular files and character devices are read and written byte by byte: a block
// device, a FIFO or a socket is refused before anything is read or written.
bool usable_kind(FileKind kind) {
    return kind == FileKind::File || kind == FileKind::CharacterDevice;
}

} // namespace

namespace detail {

FileStatus forget_and_close() {
    plat::FileHandle h = file_state().handle;
    file_state() = SaveFileState{};
    if (!h.open()) return {};
    return files().close(h);
}

} // namespace detail

void open_save_file(std::string_view name, con::Where where) {
    if (file_state().handle.open()) detail::forget_and_close();
    auto prepared = prepare_name(name);
    if (auto* e = std::get_if<con::RunError>(&prepared)) con::failure_stop(*e, where);
    const std::string& path = std::get<std::string>(prepared);

    Opened o = open_with_fallbacks(path);
    if (o.status == FileError::NotFound) o = open_missing(path, where);
    // A socket cannot be opened at all.
    if (FileKind kind{}; o.status == FileError::DeviceUnavailable &&
                         files().kind_of(path, kind).ok() && !usable_kind(kind))
        con::failure_stop(con::msg::BadFileMode, where);
    if (!o.status.ok()) fail_open(o.op, o.status.error(), where);

    file_state().handle = o.handle;
    file_state().write_refusal = o.write_refusal;
    file_state().access = o.access;

    FileKind kind{};
    if (auto s = files().kind_of(o.handle, kind); !s.ok())
        fail_open(FileOp::Open, s.error(), where);
    // Opened for reading only, a folder would fail only at its first read.
    if (kind == FileKind::Directory) fail_open(FileOp::Open, FileError::IsDirectory, where);
    if (!usable_kind(kind)) con::failure_stop(con::msg::BadFileMode, where);
    if (kind == FileKind::CharacterDevice) {
        file_state().device = true;
        if (!files().make_raw(o.handle).ok()) con::failure_stop(con::msg::DeviceIOError, where);
        return;
    }
    if (auto s = files().identity(o.handle, file_state().id); !s.ok())
        fail_open(FileOp::Open, s.error(), where);
    file_state().path = o.path;
}

void require_still_named(con::Where where) {
    if (file_state().path.empty()) return; // a device, or no file
    plat::FileId now;
    FileStatus s = files().identity(file_state().path, now);
    if (s.ok() && now == file_state().id) return;
    if (s.ok() || s.error() == FileError::NotFound || s.error() == FileError::PathNotFound ||
        s.error() == FileError::AccessRefused) {
        // Another program replaced the file under its name (as a game writing its save may)
        // or deleted it (on Windows a file deleted while open is refused until it is closed).
        // On the PC's shared files neither could happen to an open file: the other program
        // would have met a sharing conflict. The edit would go where no one finds it.
        con::failure_stop(con::msg::PermissionDenied, where);
    }
    // The name cannot even be looked at.
    if (s.error() != FileError::NotSupported)
        con::failure_stop(message_for(FileOp::Read, s.error()), where);
}

std::optional<con::Failure> close_save_file() {
    if (!file_state().handle.open()) return std::nullopt;
    if (auto s = detail::forget_and_close(); !s.ok())
        return con::Failure{message_for(FileOp::Close, s.error()), con::Where::here()};
    return std::nullopt;
}

bool save_file_is_device() {
    return file_state().device;
}

bool save_file_read_only() {
    return file_state().access == FileAccess::ReadOnly;
}

Session::Session() : state_(std::make_unique<detail::SaveState>()), previous_(detail::session) {
    detail::session = state_.get();
}

Session::~Session() {
    if (state_->file.handle.open() && plat::current().files)
        plat::current().files->close(state_->file.handle);
    detail::session = previous_;
}

} // namespace save
