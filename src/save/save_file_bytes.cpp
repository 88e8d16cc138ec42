// Reading and writing the open save file a byte at a time, making it durable, and the locks
// and reservations of an edit's ranges.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "save/save_file_state.hpp"

namespace save {

namespace {

using detail::file_state;
using detail::files;
using plat::FileError;

void require_open(con::Where where) {
    if (!file_state().handle.open()) con::failure_stop(con::msg::BadFileNameOrNumber, where);
}

// Where a position's byte is: its offset in a file; on a device, whatever comes next.
std::int64_t offset_of(Position position) {
    return file_state().device ? plat::NextByte : std::int64_t{position} - 1;
}

// The byte range's start and length as file offsets.
std::pair<std::int64_t, std::int64_t> offsets_of(PositionRange r) {
    return {std::int64_t{r.first} - 1, std::int64_t{r.last} - r.first + 1};
}

// Refusals that mean only "not here": the file system cannot lock or allocate ahead, or the
// file's access does not allow the kind asked for (a lock needing reading on a file opened for
// writing only, and the other way round). The operation is passed over; the reads and writes
// that follow report whatever really stands in their way.
bool not_available_here(FileError e) {
    return e == FileError::NotSupported || e == FileError::WrongAccess;
}

} // namespace

con::RunError detail::write_failure(FileError e) {
    // A file opened for reading only because its medium is write-protected reports the
    // protection, not the access.
    if (e == FileError::WrongAccess && file_state().write_refusal == FileError::WriteProtected)
        e = FileError::WriteProtected;
    return message_for(FileOp::Write, e);
}

std::uint8_t read_byte(Position position, con::Where where) {
    return read_stored_byte(position, where).value_or(0);
}

std::optional<std::uint8_t> read_stored_byte(Position position, con::Where where) {
    if (position < 1) con::failure_stop(con::msg::BadRecordNumber, where);
    require_open(where);
    std::optional<std::uint8_t> byte;
    if (auto s = files().read_byte(file_state().handle, offset_of(position), byte); !s.ok())
        con::failure_stop(message_for(FileOp::Read, s.error()), where);
    return byte;
}

std::int64_t save_file_length(con::Where where) {
    require_open(where);
    std::int64_t length = 0;
    if (auto s = files().size(file_state().handle, length); !s.ok())
        con::failure_stop(message_for(FileOp::Read, s.error()), where);
    return length;
}

std::optional<con::RunError> try_set_save_file_length(std::int64_t length) {
    if (!file_state().handle.open()) return con::msg::BadFileNameOrNumber;
    std::int64_t now = 0;
    auto s = files().size(file_state().handle, now);
    if (s.ok() && now != length) s = files().set_size(file_state().handle, length);
    if (s.ok()) return std::nullopt;
    return detail::write_failure(s.error());
}

void write_byte(Position position, std::uint8_t value, con::Where where) {
    if (position < 1) con::failure_stop(con::msg::BadRecordNumber, where);
    require_open(where);
    if (auto e = try_write_byte(position, value)) fail_save_transfer(*e, where);
}

std::optional<con::RunError> try_write_byte(Position position, std::uint8_t value) {
    if (position < 1) return con::msg::BadRecordNumber;
    if (!file_state().handle.open()) return con::msg::BadFileNameOrNumber;
    auto s = files().write_byte(file_state().handle, offset_of(position), value);
    if (s.ok()) return std::nullopt;
    return detail::write_failure(s.error());
}

std::optional<con::RunError> try_sync_save_file() {
    if (!file_state().handle.open()) return con::msg::BadFileNameOrNumber;
    auto s = files().sync(file_state().handle);
    if (s.ok()) return std::nullopt;
    // A terminal or similar device has nothing to make durable.
    if (file_state().device &&
        (s.error() == FileError::NotSupported || s.error() == FileError::WriteProtected))
        return std::nullopt;
    return detail::write_failure(s.error());
}

void fail_save_transfer(con::RunError e, con::Where where, std::string_view note) {
    if (e == con::msg::DiskFull) detail::forget_and_close();
    con::failure_stop(e, where, note);
}

void reserve_save_range(PositionRange range, con::Where where) {
    require_open(where);
    if (file_state().device) return;
    auto [start, length] = offsets_of(range);
    auto s = files().reserve(file_state().handle, start, length);
    if (s.ok() || not_available_here(s.error())) return;
    fail_save_transfer(detail::write_failure(s.error()), where);
}

namespace {

// Takes a lock, trying again while another holder keeps a conflicting one, for LockWaitMs at
// most: an edit holds its lock for milliseconds, so only a holder that is stopped or hung
// keeps it longer. Keys typed meanwhile wait in the keyboard's queue.
plat::FileStatus lock_waiting(std::int64_t start, std::int64_t length, plat::LockKind kind) {
    int waited = 0;
    for (int pause = 1;; pause = std::min(2 * pause, 50)) {
        auto s = files().lock(file_state().handle, start, length, kind);
        if (s.error() != FileError::Conflict || waited >= SaveLock::LockWaitMs) return s;
        if (waited == 0)
            if (auto notice = detail::state().lock_wait_notice) notice();
        plat::current().clock->sleep_ms(pause);
        waited += pause;
    }
}

} // namespace

void set_lock_wait_notice(void (*notice)()) {
    detail::state().lock_wait_notice = notice;
}

SaveLock::SaveLock(std::initializer_list<PositionRange> ranges, Kind kind, con::Where where) {
    require_open(where);
    if (file_state().device || ranges.size() == 0) return;
    span_ = *ranges.begin();
    for (PositionRange r : ranges) {
        auto [start, length] = offsets_of(r);
        auto s =
            lock_waiting(start, length,
                         kind == Kind::Shared ? plat::LockKind::Shared : plat::LockKind::Exclusive);
        span_.first = std::min(span_.first, r.first);
        span_.last = std::max(span_.last, r.last);
        if (s.ok()) {
            held_ = true;
            continue;
        }
        if (not_available_here(s.error())) continue;
        fail_save_transfer(kind == Kind::Shared ? message_for(FileOp::Read, s.error())
                                                : detail::write_failure(s.error()),
                           where);
    }
}

SaveLock::~SaveLock() {
    // On the way to the end of the run (a failure stop, the stop key) the file is closed next,
    // and the locks go with it: the run ends with no call more than it needs.
    if (std::uncaught_exceptions() > 0) return;
    if (!held_ || !file_state().handle.open()) return;
    auto [start, length] = offsets_of(span_);
    files().lock(file_state().handle, start, length, plat::LockKind::Unlock);
}

std::uint8_t byte_to_char(std::int16_t code, con::Where where) {
    if (code < 0 || code > 255) con::failure_stop(con::msg::IllegalFunctionCall, where);
    return static_cast<std::uint8_t>(code);
}

void sync_save_file(con::Where where) {
    require_open(where);
    if (auto e = try_sync_save_file()) fail_save_transfer(*e, where);
}

} // namespace save
