// The one save file: opened once, then read and written a byte at a time at 1-based
// positions, straight to the file system.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/failure.hpp"
#include "platform/files.hpp"

namespace save {

using Position = std::int32_t;

// The positions first to last, both included.
struct PositionRange {
    Position first = 1;
    Position last = 1;
};

void open_save_file(std::string_view name, con::Where where = con::Where::here());
std::uint8_t read_byte(Position position, con::Where where = con::Where::here());
void write_byte(Position position, std::uint8_t value, con::Where where = con::Where::here());
std::uint8_t byte_to_char(std::int16_t code, con::Where where = con::Where::here());
// Closes the file if it is open: nothing, or the failure of a close that the system refused
// (the file counts as closed all the same). The end of the program calls it.
std::optional<con::Failure> close_save_file();
// Makes what was written durable; a failure is reported like a failed write.
void sync_save_file(con::Where where = con::Where::here());
// A character device: bytes go in sequence and positions are ignored.
bool save_file_is_device();
// Opened for reading only: nothing can be written.
bool save_file_read_only();
// Stops with "Permission denied", having written nothing, when the name the file was opened by
// no longer leads to it: another program replaced the file or deleted it.
void require_still_named(con::Where where = con::Where::here());

// The byte, or nothing past the file's end (where read_byte gives 0).
std::optional<std::uint8_t> read_stored_byte(Position position,
                                             con::Where where = con::Where::here());
// The file's length in bytes; a failure stops like a failed read.
std::int64_t save_file_length(con::Where where = con::Where::here());
// Cuts the file back to the length, or grows it there with zeros, where it is not that long
// already: nothing, or the failure's message.
std::optional<con::RunError> try_set_save_file_length(std::int64_t length);

// A write and a sync that hand their failure back instead of stopping: the message the failure
// stop would show, or nothing when the byte was stored (the write made durable).
std::optional<con::RunError> try_write_byte(Position position, std::uint8_t value);
std::optional<con::RunError> try_sync_save_file();
// Stops with a failure from those; a full medium closes the file before the report. A note
// stands on a line of its own below the report.
[[noreturn]] void fail_save_transfer(con::RunError e, con::Where where, std::string_view note = {});

// Allocates the range's bytes before an edit writes there, so that a full medium refuses the
// edit before its first byte rather than in its middle. Where the file system cannot allocate
// ahead, the writes themselves tell.
void reserve_save_range(PositionRange range, con::Where where = con::Where::here());

// While it lives, another veroedit run on the same save waits before it takes a conflicting
// lock on any of the ranges: edits take them exclusively, the inventory's redraw shared. Other
// programs are not kept out (the file is opened with no restriction). A lock that another
// holder keeps is tried again for a few seconds (LockWaitMs), then the program stops with
// "Permission denied". Where the file system has no such locks, or the file's access does not
// allow this kind, nothing is locked.
class SaveLock {
  public:
    static constexpr int LockWaitMs = 5000;
    enum class Kind { Shared, Exclusive };
    SaveLock(std::initializer_list<PositionRange> ranges, Kind kind,
             con::Where where = con::Where::here());
    // Releases the ranges; a failure there is passed over, since closing releases them too.
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

  private:
    PositionRange span_{};
    bool held_ = false;
};
// Called before the program first waits for a lock that another holder keeps, so that the
// screen shows all that was printed (the answer just typed) while it waits.
void set_lock_wait_notice(void (*notice)());

namespace detail {
struct SaveState;
}

// The save data's whole run state: the open save file, the slot chosen, the lock wait's notice.
// Made fresh by whoever runs the dialogue (the entry, each test) and the one in use while it
// lives; the one in use before comes back after. It closes a file left open, without a report.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

  private:
    std::unique_ptr<detail::SaveState> state_;
    detail::SaveState* previous_;
};

// The name as the file system gets it (UTF-8, relative names against the current folder),
// or the refusal's message key.
std::variant<std::string, con::RunError> prepare_name(std::string_view name);

// The message for a refusal of the file system, by the operation refused.
enum class FileOp { Open, Create, Read, Write, Close, Sync };
con::RunError message_for(FileOp op, plat::FileError e);

} // namespace save
