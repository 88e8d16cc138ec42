// The one save file: opened once, then read and written a byte at a time at 1-based
// positions, straight to the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "console/failure.hpp"

namespace save {

using Position = std::int32_t;

void open_save_file(std::string_view name, con::Where where = con::Where::here());
std::uint8_t read_byte(Position position, con::Where where = con::Where::here());
void write_byte(Position position, std::uint8_t value, con::Where where = con::Where::here());
std::uint8_t byte_to_char(std::int16_t code, con::Where where = con::Where::here());
void close_save_file();
// Makes what was written durable (fdatasync); a failure is reported like a failed write.
void sync_save_file(con::Where where = con::Where::here());
bool save_file_open();
// No file open, nothing remembered (closes a file left open without reporting); for tests.
void reset_save_state();

// The name as the file system gets it (UTF-8, relative names against the current folder),
// or the refusal's message key.
std::variant<std::string, con::RunError> prepare_name(std::string_view name);

// The message for a failed system call on the save file (errno value), by the operation.
enum class FileOp { Open, Create, Read, Write, Close, Sync };
con::RunError message_for_errno(FileOp op, int err);

} // namespace save
