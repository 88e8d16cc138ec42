// Every way the program ends: the orderly end, the failure stop and the stop key, and the
// table of message texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace con {

// Where a statement stands in the source, for the failure address. As a default argument
// it is taken at the call site, so an operation that fails names the statement calling it.
class Where {
  public:
    static constexpr Where here(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
        return Where(file, line);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }

  private:
    constexpr Where(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};

// A failure the failure stop reports, by its key in the message table: 1-255 numbered failures,
// 0x9000-0x93FF internal, 0x9800-0x98FF set-up.
enum class RunError : std::uint16_t {};
// A text of the message table that is no failure: the retry, the key wait, the parts of the
// report, the break. A distinct type, so that none of them can be reported as a failure.
enum class MessageKey : std::uint16_t {};

namespace msg {
constexpr RunError IllegalFunctionCall{5};
constexpr RunError Overflow{6};
constexpr RunError OutOfMemory{7};
constexpr RunError TypeMismatch{13};
constexpr RunError DeviceTimeout{24};
constexpr RunError DeviceFault{25};
constexpr RunError OutOfPaper{27};
constexpr RunError BadFileNameOrNumber{52};
constexpr RunError BadFileMode{54};
constexpr RunError DeviceIOError{57};
constexpr RunError DiskFull{61};
constexpr RunError InputPastEnd{62};
constexpr RunError BadRecordNumber{63};
constexpr RunError BadFileName{64};
constexpr RunError TooManyFiles{67};
constexpr RunError DeviceUnavailable{68};
constexpr RunError PermissionDenied{70};
constexpr RunError DiskNotReady{71};
constexpr RunError DiskMediaError{72};
constexpr RunError PathFileAccessError{75};
constexpr RunError PathNotFound{76};
constexpr MessageKey RedoFromStart{0x8000};
constexpr MessageKey HitAnyKey{0x8007};
constexpr MessageKey In{0x8008};
constexpr MessageKey Module{0x800B};
constexpr MessageKey AtAddress{0x800C};
constexpr MessageKey Break{0x800D};
constexpr RunError StringSpaceCorrupt{0x9000};
constexpr RunError OutOfStackSpace{0x9007};
constexpr RunError RequiresDos{0x9800};
constexpr RunError InitializationError{0x9801};
constexpr RunError SetupOutOfMemory{0x9802};
constexpr RunError MemoryArenaError{0x9803};
constexpr RunError FarHeapCorrupt{0x9804};
} // namespace msg

// The table's text for a key; a key below 256 is looked up as 0x1000 + key, and a key without an
// entry gives "Unprintable error".
std::string_view message_text(std::uint16_t key);
std::string_view message_text(RunError e);
std::string_view message_text(MessageKey k);
constexpr std::uint16_t key_of(RunError e) {
    return static_cast<std::uint16_t>(e);
}
constexpr std::uint16_t key_of(MessageKey k) {
    return static_cast<std::uint16_t>(k);
}

// The location printed after " at address ": the source file's number and the line of the
// statement that failed, as "FFFF:LLLL".
std::string address_of(const Where& where);

// A failure with the place in the program where it was found.
struct Failure {
    RunError error;
    Where where;
};

// How the run ends, thrown from wherever it ends to the one place that ends it (the entry,
// through finish_run in console/ending.hpp). On the way there, everything held is let go by its
// owner: locks, the edit's critical group. The failure stop's report, the stop key's "*Break*"
// and the key wait come only there.
struct RunEnd {
    enum class Kind { Quit, Failure, Break };
    Kind kind = Kind::Quit;
    Failure failure{RunError{}, Where::here()};
    std::string note; // a line below the report, saying what the failure left behind
};

[[noreturn]] void failure_stop(RunError e, Where where = Where::here());
// The same report with one more line below it, saying what the failure left behind.
[[noreturn]] void failure_stop(RunError e, Where where, std::string_view note);
[[noreturn]] void end_program();
[[noreturn]] void break_stop();

} // namespace con
