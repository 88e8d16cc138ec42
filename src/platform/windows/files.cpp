#include "platform/windows/files.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <windows.h>

namespace plat {

namespace {

struct ErrorEntry {
    DWORD code;
    FileError error;
};

// Every Win32 code the file calls are known to give, by the condition it is; the rest is
// Other. ERROR_INVALID_DRIVE is a drive letter with nothing behind it.
constexpr ErrorEntry ErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, FileError::NotFound},
    {ERROR_PATH_NOT_FOUND, FileError::PathNotFound},
    {ERROR_INVALID_DRIVE, FileError::DeviceUnavailable},
    {ERROR_INVALID_NAME, FileError::BadName},
    {ERROR_FILENAME_EXCED_RANGE, FileError::BadName},
    {ERROR_BAD_PATHNAME, FileError::BadName},
    {ERROR_DIRECTORY, FileError::BadName},
    {ERROR_ACCESS_DENIED, FileError::AccessRefused},
    {ERROR_INVALID_HANDLE, FileError::WrongAccess},
    {ERROR_INVALID_ACCESS, FileError::WrongAccess},
    {ERROR_WRITE_PROTECT, FileError::WriteProtected},
    {ERROR_SHARING_VIOLATION, FileError::Conflict},
    {ERROR_LOCK_VIOLATION, FileError::Conflict},
    {ERROR_DRIVE_LOCKED, FileError::Conflict},
    {ERROR_DISK_FULL, FileError::MediumFull},
    {ERROR_HANDLE_DISK_FULL, FileError::MediumFull},
    {ERROR_CANNOT_MAKE, FileError::DirectoryFull},
    {ERROR_FILE_TOO_LARGE, FileError::TooLarge},
    {ERROR_TOO_MANY_OPEN_FILES, FileError::NoFreeHandle},
    {ERROR_NOT_READY, FileError::NotReady},
    {ERROR_CRC, FileError::MediaError},
    {ERROR_SECTOR_NOT_FOUND, FileError::MediaError},
    {ERROR_SEEK, FileError::MediaError},
    {ERROR_NOT_DOS_DISK, FileError::MediaError},
    {ERROR_BAD_LENGTH, FileError::MediaError},
    {ERROR_UNRECOGNIZED_MEDIA, FileError::MediaError},
    {ERROR_WRITE_FAULT, FileError::WriteFault},
    {ERROR_READ_FAULT, FileError::WriteFault},
    {ERROR_OUT_OF_PAPER, FileError::OutOfPaper},
    {ERROR_BAD_UNIT, FileError::DeviceUnavailable},
    {ERROR_DEV_NOT_EXIST, FileError::DeviceUnavailable},
    {ERROR_BAD_NETPATH, FileError::DeviceUnavailable},
    {ERROR_SEM_TIMEOUT, FileError::DeviceTimeout},
    {ERROR_GEN_FAILURE, FileError::DeviceError},
    {ERROR_IO_DEVICE, FileError::DeviceError},
    {ERROR_BAD_COMMAND, FileError::DeviceError},
    {ERROR_NOT_ENOUGH_MEMORY, FileError::OutOfMemory},
    {ERROR_OUTOFMEMORY, FileError::OutOfMemory},
    {ERROR_FILE_EXISTS, FileError::Exists},
    {ERROR_ALREADY_EXISTS, FileError::Exists},
    {ERROR_NOT_SUPPORTED, FileError::NotSupported},
    {ERROR_CALL_NOT_IMPLEMENTED, FileError::NotSupported},
    {ERROR_INVALID_FUNCTION, FileError::NotSupported},
};

FileStatus last_error() {
    return file_error_of(::GetLastError());
}

// A transfer or a lock that an open handle's access does not allow: the system says "access
// denied", which for a handle is the wrong access, not a refusal of the name.
FileStatus handle_error() {
    DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) return FileError::WrongAccess;
    return file_error_of(code);
}

HANDLE handle_of(FileHandle h) {
    return reinterpret_cast<HANDLE>(h.value);
}

FileHandle file_handle(HANDLE h) {
    return FileHandle{reinterpret_cast<std::intptr_t>(h)};
}

// Other programs keep every right to the file: reading, writing, renaming and deleting it.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD rights_of(FileAccess access) {
    switch (access) {
    case FileAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
    case FileAccess::WriteOnly: return GENERIC_WRITE;
    case FileAccess::ReadOnly: return GENERIC_READ;
    }
    return GENERIC_READ;
}

// The drive letter a name begins with ("X:..."), made a capital.
std::optional<char> drive_of(const std::string& name) {
    if (name.size() < 2 || name[1] != ':') return std::nullopt;
    char d = name[0];
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
    if (d < 'A' || d > 'Z') return std::nullopt;
    return d;
}

// A drive with a medium in it. Wine, and Windows for some drive types, report a letter with
// nothing behind it as a file that is not found, so the drive is asked about first.
bool drive_usable(char drive) {
    if (drive < 'A' || drive > 'Z') return false;
    if ((::GetLogicalDrives() & (1u << (drive - 'A'))) == 0) return false;
    wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
    UINT type = ::GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
    if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) {
        DWORD serial = 0;
        UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
        BOOL medium =
            ::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
        ::SetErrorMode(before);
        if (!medium) return false;
    }
    return true;
}

// A refusal of a name on a drive that is not there is the drive's.
FileStatus refusal_for(const std::string& name, FileAccess access = FileAccess::ReadOnly) {
    FileStatus status = open_refusal_of(::GetLastError(), name, access);
    auto drive = drive_of(name);
    if (drive &&
        (status.error() == FileError::NotFound || status.error() == FileError::PathNotFound) &&
        !drive_usable(*drive))
        return FileError::DeviceUnavailable;
    return status;
}

// An OVERLAPPED that places a transfer at a byte offset: one call per byte, no seek.
OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
}

void split_folder(const std::string& name, FolderName& out) {
    std::size_t root_end = 0;
    if (name.size() >= 2 && name[1] == ':') {
        root_end = name.size() >= 3 && name[2] == '\\' ? 3 : 2;
    } else if (name.rfind("\\\\", 0) == 0) {
        // \\server\share\ is the root of a network name.
        std::size_t server_end = name.find('\\', 2);
        std::size_t share_end =
            server_end == std::string::npos ? std::string::npos : name.find('\\', server_end + 1);
        root_end = share_end == std::string::npos ? name.size() : share_end + 1;
    }
    out.root = name.substr(0, root_end);
    if (!out.root.empty() && out.root.back() != '\\') out.root += '\\';
    out.parts.clear();
    std::size_t at = root_end;
    while (at < name.size()) {
        std::size_t end = name.find('\\', at);
        if (end == std::string::npos) end = name.size();
        if (end > at) out.parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
}

// Asks about what a name leads to through a handle of its own. Device names (NUL, CON, COM1,
// ...) are known only by opening them; a folder opens with backup semantics. Neither right is
// asked for, so nothing is refused for access.
template <typename Ask> FileStatus with_name_opened(const std::string& name, Ask ask) {
    HANDLE h = ::CreateFileW(wide_of(name).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refusal_for(name);
    FileStatus status = ask(file_handle(h));
    ::CloseHandle(h);
    return status;
}

} // namespace

FileError file_error_of(unsigned long code) {
    for (const ErrorEntry& e : ErrorTable)
        if (e.code == code) return e.error;
    return FileError::Other;
}

namespace {

// The last part of a name before its extension, in capitals, without trailing blanks: the word
// that makes it a device ("lpt1.gsv" is LPT1).
std::string device_word(const std::string& name) {
    std::size_t start = name.find_last_of("\\/:");
    std::string base = name.substr(start == std::string::npos ? 0 : start + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return base;
}

bool is_device_word(const std::string& w) {
    if (w == "CON" || w == "PRN" || w == "AUX" || w == "NUL") return true;
    return w.size() == 4 && (w.rfind("COM", 0) == 0 || w.rfind("LPT", 0) == 0) && w[3] >= '1' &&
           w[3] <= '9';
}

} // namespace

FileError open_refusal_of(unsigned long code, const std::string& name, FileAccess access) {
    FileError e = file_error_of(code);
    const std::string word = device_word(name);
    if (!is_device_word(word)) return e;
    // The console is the keyboard or the screen: both at once is refused (Windows says "not
    // found", Wine "invalid parameter"), so the access falls back to one of them.
    if (word == "CON" && access == FileAccess::ReadWrite &&
        (e == FileError::NotFound || e == FileError::PathNotFound ||
         code == ERROR_INVALID_PARAMETER))
        return FileError::AccessRefused;
    if (e == FileError::NotFound || e == FileError::PathNotFound)
        return FileError::DeviceUnavailable;
    return e;
}

FileStatus Win32Files::open(const std::string& name, FileAccess access, FileHandle& out) {
    // Handles are not inherited: the listing command gets only the standard streams.
    HANDLE h = ::CreateFileW(wide_of(name).c_str(), rights_of(access), ShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refusal_for(name, access);
    out = file_handle(h);
    return {};
}

FileStatus Win32Files::create_new(const std::string& name, FileHandle& out) {
    HANDLE h = ::CreateFileW(wide_of(name).c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refusal_for(name);
    out = file_handle(h);
    return {};
}

FileStatus Win32Files::close(FileHandle h) {
    release_overlapping(h, 0, INT64_MAX);
    auto raw = std::find_if(raw_found_.begin(), raw_found_.end(),
                            [&](const auto& r) { return r.first == h.value; });
    if (raw != raw_found_.end()) {
        ::SetConsoleMode(handle_of(h), raw->second);
        raw_found_.erase(raw);
    }
    std::erase(timed_, h.value);
    if (!::CloseHandle(handle_of(h))) return last_error();
    return {};
}

FileStatus Win32Files::kind_of(const std::string& name, FileKind& out) {
    return with_name_opened(name, [&](FileHandle h) { return kind_of(h, out); });
}

FileStatus Win32Files::kind_of(FileHandle h, FileKind& out) {
    ::SetLastError(NO_ERROR);
    DWORD type = ::GetFileType(handle_of(h));
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return last_error();
    switch (type) {
    case FILE_TYPE_CHAR: out = FileKind::CharacterDevice; return {};
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(handle_of(h), &info)) return last_error();
        out = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                                                                 : FileKind::File;
        return {};
    }
    default: out = FileKind::Other; return {};
    }
}

FileStatus Win32Files::read_byte(FileHandle h, std::int64_t offset,
                                 std::optional<std::uint8_t>& byte) {
    byte.reset();
    std::uint8_t b = 0;
    DWORD got = 0;
    OVERLAPPED at = at_offset(offset);
    if (!::ReadFile(handle_of(h), &b, 1, &got, offset == NextByte ? nullptr : &at)) {
        DWORD code = ::GetLastError();
        // Past the end, or a device (a pipe) whose writer has gone: no byte, no failure.
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return {};
        ::SetLastError(code);
        return handle_error();
    }
    if (got == 1)
        byte = b;
    else if (timed(h))
        return FileError::DeviceTimeout; // the port gave nothing in time
    return {};
}

FileStatus Win32Files::write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) {
    DWORD put = 0;
    OVERLAPPED at = at_offset(offset);
    if (!::WriteFile(handle_of(h), &byte, 1, &put, offset == NextByte ? nullptr : &at))
        return handle_error();
    if (put != 1) return timed(h) ? FileError::DeviceTimeout : FileError::NothingStored;
    return {};
}

FileStatus Win32Files::sync(FileHandle h) {
    if (::GetFileType(handle_of(h)) != FILE_TYPE_DISK) return FileError::NotSupported;
    if (!::FlushFileBuffers(handle_of(h))) return last_error();
    return {};
}

FileStatus Win32Files::sync_folder(const std::string&) {
    // A new name is in the file system's journal once CreateFileW returns; Win32 has no call
    // that makes a folder durable.
    return FileError::NotSupported;
}

void Win32Files::release_overlapping(FileHandle h, std::int64_t start, std::int64_t length) {
    std::int64_t end = length > INT64_MAX - start ? INT64_MAX : start + length;
    std::erase_if(locks_, [&](const HeldLock& held) {
        if (held.handle != h.value || held.start >= end || held.start + held.length <= start)
            return false;
        OVERLAPPED at = at_offset(held.start);
        auto len = static_cast<std::uint64_t>(held.length);
        ::UnlockFileEx(handle_of(h), 0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                       static_cast<DWORD>(len >> 32), &at);
        return true;
    });
}

FileStatus Win32Files::lock(FileHandle h, std::int64_t start, std::int64_t length, LockKind kind) {
    // A lock taken anew replaces what this handle held over the range, as a POSIX lock does.
    release_overlapping(h, start, length);
    if (kind == LockKind::Unlock) return {};
    OVERLAPPED at = at_offset(start);
    auto len = static_cast<std::uint64_t>(length);
    // Never waiting: a holder that hangs would keep this program waiting for good.
    DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!::LockFileEx(handle_of(h), flags, 0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                      static_cast<DWORD>(len >> 32), &at))
        return handle_error();
    locks_.push_back({h.value, start, length});
    return {};
}

FileStatus Win32Files::reserve(FileHandle h, std::int64_t start, std::int64_t length) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(h), &size)) return last_error();
    std::int64_t end = start + length;
    if (end <= size.QuadPart) return {};
    // The allocation grows; the file's length (its end-of-file mark) stays.
    FILE_ALLOCATION_INFO alloc{};
    alloc.AllocationSize.QuadPart = end;
    if (!::SetFileInformationByHandle(handle_of(h), FileAllocationInfo, &alloc, sizeof alloc)) {
        FileStatus status = last_error();
        if (status.error() == FileError::Other || status.error() == FileError::WrongAccess)
            return FileError::NotSupported;
        return status;
    }
    return {};
}

FileStatus Win32Files::size(FileHandle h, std::int64_t& out) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(h), &size)) return handle_error();
    out = size.QuadPart;
    return {};
}

FileStatus Win32Files::set_size(FileHandle h, std::int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!::SetFileInformationByHandle(handle_of(h), FileEndOfFileInfo, &end, sizeof end))
        return handle_error();
    return {};
}

FileStatus Win32Files::identity(FileHandle h, FileId& out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_of(h), &info)) return handle_error();
    out = {info.dwVolumeSerialNumber,
           (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return {};
}

FileStatus Win32Files::identity(const std::string& name, FileId& out) {
    return with_name_opened(name, [&](FileHandle h) -> FileStatus {
        // A file deleted while a handle of it is open keeps its name until the last handle is
        // closed, and then goes: the name no longer leads to a file that stays.
        FILE_STANDARD_INFO standard{};
        if (::GetFileInformationByHandleEx(handle_of(h), FileStandardInfo, &standard,
                                           sizeof standard) &&
            standard.DeletePending)
            return FileError::NotFound;
        return identity(h, out);
    });
}

bool Win32Files::timed(FileHandle h) const {
    return std::find(timed_.begin(), timed_.end(), h.value) != timed_.end();
}

FileStatus Win32Files::make_raw(FileHandle h) {
    // A serial port waits for its other end for good unless told otherwise: a transfer that
    // gets no answer within the timeout ends, and counts as a device that is not ready.
    if (DCB state{}; (state.DCBlength = sizeof state, ::GetCommState(handle_of(h), &state))) {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutConstant = DeviceTimeoutMs;
        timeouts.WriteTotalTimeoutConstant = DeviceTimeoutMs;
        if (!::SetCommTimeouts(handle_of(h), &timeouts)) return FileError::DeviceError;
        timed_.push_back(h.value);
        return {};
    }
    // The console's keyboard (CON opened for reading) is the other device here with settings of
    // its own: its line input, echo and Ctrl-C processing go off. The screen (CON opened for
    // writing), a printer or NUL passes bytes as they are; the screen's modes are the
    // program's own drawing's.
    DWORD mode = 0;
    if (CONSOLE_SCREEN_BUFFER_INFO screen{}; ::GetConsoleScreenBufferInfo(handle_of(h), &screen))
        return {};
    if (!::GetConsoleMode(handle_of(h), &mode)) return {};
    DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                           ENABLE_PROCESSED_INPUT | ENABLE_PROCESSED_OUTPUT);
    if (!::SetConsoleMode(handle_of(h), raw)) return FileError::DeviceError;
    raw_found_.emplace_back(h.value, mode);
    return {};
}

FileStatus Win32Files::list_folder(const std::string& name, std::vector<std::string>& out) {
    out.clear();
    std::wstring pattern = wide_of(name);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {}; // an empty folder
        return refusal_for(name);
    }
    do {
        std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..") out.push_back(text_of(entry));
    } while (::FindNextFileW(find, &found));
    DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return file_error_of(code);
    return {};
}

FileStatus Win32Files::current_folder(std::optional<char> drive, FolderName& out) {
    std::array<wchar_t, MAX_PATH + 1> buf{};
    DWORD n = 0;
    if (drive) {
        char d = *drive >= 'a' && *drive <= 'z' ? static_cast<char>(*drive - 'a' + 'A') : *drive;
        if (!drive_usable(d)) return FileError::DeviceUnavailable;
        // "X:" alone is drive X's own current folder.
        wchar_t relative[] = {static_cast<wchar_t>(d), L':', 0};
        n = ::GetFullPathNameW(relative, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    } else {
        n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n >= buf.size()) return FileError::DeviceUnavailable;
    bool exact = true;
    std::string name = text_of(std::wstring_view(buf.data(), n), &exact);
    if (!exact) {
        // A folder whose name code page 437 cannot spell is named by its short form, where
        // the file system keeps one (in ASCII).
        std::array<wchar_t, MAX_PATH + 1> short_name{};
        DWORD m = ::GetShortPathNameW(buf.data(), short_name.data(),
                                      static_cast<DWORD>(short_name.size()));
        if (m > 0 && m < short_name.size()) name = text_of(std::wstring_view(short_name.data(), m));
    }
    split_folder(name, out);
    return {};
}

FileStatus Win32Files::root_of(std::optional<char> drive, std::string& out) {
    FolderName current;
    if (FileStatus s = current_folder(drive, current); !s.ok()) return s;
    out = current.root;
    return {};
}

} // namespace plat
