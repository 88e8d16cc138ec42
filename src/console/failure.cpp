/*
 * Turns failure keys into message texts and source places into printed addresses, and ends the run
 * by throwing a RunEnd. The throwing functions print nothing themselves; the kind they set decides
 * what finish_run reports once the stack has unwound. It takes the texts and the address from
 * here.
 */
#include "console/failure.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace con {

namespace {

// Keys must stay in ascending order, because the lookup stops at the first larger one. The blanks
// in " in ", "module " and " at address " belong to the report, which joins these pieces without
// adding any.
constexpr std::pair<std::uint16_t, std::string_view> MessageTable[] = {
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1027, "CASE ELSE expected"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Advanced feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9801, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
};

// The program's source files by number (from 1), for the first half of the failure address;
// the build makes the list.
constexpr std::string_view SourceFiles[] = {
#include "source_numbers.inc"
};

} // namespace

std::string_view message_text(std::uint16_t key) {
    // Numbered failures are stored from 0x1000 up: 62 becomes 0x103E, "Input past end of file".
    std::uint16_t k = key < 256 ? static_cast<std::uint16_t>(0x1000 + key) : key;
    for (const auto& [mk, text] : MessageTable) {
        if (mk == k) return text;
        // A gap ends the search here: 15 becomes 0x100F, and the entry 0x1010 shows that it is
        // absent.
        if (mk > k) break;
    }
    return "Unprintable error";
}

std::string_view message_text(RunError e) {
    return message_text(key_of(e));
}

std::string_view message_text(MessageKey k) {
    return message_text(key_of(k));
}

std::string address_of(const con::Where& where) {
    std::string_view file = where.file_name();
    // Stays 0 when no listed file matches, as the list counts from 1.
    unsigned number = 0;
    for (std::size_t i = 0; i < std::size(SourceFiles); ++i) {
        std::string_view f = SourceFiles[i];
        // The listed name must be the whole path or follow a slash, so "a.cpp" matches "src/a.cpp"
        // but not "src/ba.cpp". The first match wins.
        if (file.size() >= f.size() && file.substr(file.size() - f.size()) == f &&
            (file.size() == f.size() || file[file.size() - f.size() - 1] == '/')) {
            number = static_cast<unsigned>(i + 1);
            break;
        }
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", number & 0xFFFFu,
                  static_cast<unsigned>(where.line()) & 0xFFFFu);
    return buf;
}

void failure_stop(RunError e, con::Where where) {
    failure_stop(e, where, {});
}

void failure_stop(RunError e, con::Where where, std::string_view note) {
    // The note is copied, since the text it views may be gone after unwinding.
    throw RunEnd{RunEnd::Kind::Failure, {e, where}, std::string(note)};
}

void end_program() {
    // A default RunEnd is a Quit: finish_run then reports nothing unless the close fails.
    throw RunEnd{};
}

void break_stop() {
    RunEnd end;
    // The failure member keeps its default value, which finish_run does not read for a Break.
    end.kind = RunEnd::Kind::Break;
    throw end;
}

} // namespace con
