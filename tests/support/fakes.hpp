// Stand-ins for the platform in tests: a terminal that records what is sent to it, keys
// decoded from a script of bytes, the VT screen on that terminal, a shell with canned output,
// files with injected faults, a clock that does not sleep and a process exit that throws.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/backend.hpp"
#include "platform/platform.hpp"
#include "platform/vt/byte_keyboard.hpp"
#include "platform/vt/screen.hpp"

namespace plat::fake {

// Thrown by FakeProcess::exit in place of ending the test process.
struct ProcessExit {
    int status;
};

class FakeTerminal : public Terminal {
  public:
    bool in_tty = true;
    bool out_tty = true;
    bool refuse_raw = false;
    std::string out;                 // everything written to standard output
    std::vector<std::string> writes; // one element per write_out call
    bool dumb = false;
    bool raw = false;
    bool line_mode = false;
    int raw_entries = 0;
    int command_entries = 0;
    int restores = 0;

    bool stdin_is_tty() override { return in_tty; }
    bool stdout_is_tty() override { return out_tty; }
    void write_out(std::string_view bytes) override;
    TermSize size() override { return {}; }
    bool is_dumb() override { return dumb; }
    bool enter_raw() override;
    void enter_command_mode() override;
    bool enter_line_mode() override;
    void restore_mode() override;
    // No signal handler here to send it.
    void set_reset_sequence(std::string) override {}
    bool interrupt_is_key = false;
    void interrupt_as_key(bool on) override { interrupt_is_key = on; }
};

// The bytes of standard input from a script of events. When the script is used up, read_byte
// reports End.
class FakeInput : public Input {
  public:
    void push(std::string_view bytes); // bytes that arrive together (no timeout between)
    void push_timeout();               // a pause longer than any timeout
    void push_resize();
    // Bytes with two markers that never occur in UTF-8: 0xFE a pause, 0xFD a window resize.
    void push_script(std::string_view script);
    int discards = 0; // discard_typeahead drops the bytes queued up to the next pause

    ReadResult read_byte(int timeout_ms) override;
    bool byte_waiting() override;
    void discard_typeahead() override;

  private:
    std::deque<ReadResult> events_;
};

class FakeShell : public Shell {
  public:
    std::string output = "SAVE1.GSV  SAVE2.GSV\n";
    SpawnStatus status = SpawnStatus::Ran;
    std::vector<std::string> commands;
    SpawnStatus run(const std::string& command,
                    const std::function<void(std::string_view)>& on_output,
                    const std::function<void()>& on_pause) override;
    bool writes_to_screen() const override { return false; }
    std::string_view listing_command() const override { return "dir *.gsv /w"; }
};

// Records the groups: how deep they are now, and what happened, in order.
class FakeCriticalSection : public CriticalSection {
  public:
    int depth = 0;
    std::vector<std::string> events; // "enter", "leave"
    void enter() override;
    void leave() override;
};

// Sleeps take no time; how long was asked for adds up.
class FakeClock : public Clock {
  public:
    long slept_ms = 0;
    void sleep_ms(int ms) override { slept_ms += ms; }
};

class FakeProcess : public Process {
  public:
    [[noreturn]] void exit(int status) override;
};

// A file layer in front of another one (the real one, normally): every call is recorded and
// forwarded, unless a fault injected for it answers with a condition instead.
class FaultyFiles : public Files {
  public:
    enum class Op {
        Open,
        Create,
        Close,
        Kind,       // of a name
        HandleKind, // of an open handle
        Read,
        Write,
        Sync,
        SyncFolder,
        Lock,
        Reserve,
        Size,
        SetSize,
        Identity,     // of an open handle
        NameIdentity, // of a name
        MakeRaw,
        ListFolder,
        CurrentFolder,
        Root
    };
    struct Call {
        Call(Op o) : op(o) {} // NOLINT: a call of this operation, its details to be filled in
        Op op;
        std::int64_t offset = -1; // read/write (NextByte on a device); lock/reserve: the start
        int byte = -1;            // write: the byte written; read: the byte read (-1 none)
        std::string name;         // open/create/kind/sync_folder/list_folder
        FileAccess access = FileAccess::ReadWrite; // open
        FileStatus result;
        std::int64_t length = 0; // lock/reserve/set_size
        LockKind lock = LockKind::Unlock;
    };
    struct Fault {
        std::optional<Op> op; // empty: any operation
        int nth = 1;          // the nth matching call fails (1-based)
        FileError error = FileError::DeviceError;
        int seen = 0;
    };

    explicit FaultyFiles(Files& target) : target_(target) {}

    std::vector<Call> calls;
    std::vector<Fault> faults;
    // Handles opened or created and not closed yet (kept apart from `calls`, which tests clear).
    int open_files = 0;
    // Refusals that root cannot meet on real files: every open with this access is refused.
    std::vector<std::pair<FileAccess, FileError>> refused_access;

    FileStatus open(const std::string& name, FileAccess access, FileHandle& out) override;
    FileStatus create_new(const std::string& name, FileHandle& out) override;
    FileStatus close(FileHandle h) override;
    FileStatus kind_of(const std::string& name, FileKind& out) override;
    FileStatus kind_of(FileHandle h, FileKind& out) override;
    FileStatus read_byte(FileHandle h, std::int64_t offset,
                         std::optional<std::uint8_t>& byte) override;
    FileStatus write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) override;
    FileStatus sync(FileHandle h) override;
    FileStatus sync_folder(const std::string& name) override;
    FileStatus lock(FileHandle h, std::int64_t start, std::int64_t length, LockKind kind) override;
    FileStatus reserve(FileHandle h, std::int64_t start, std::int64_t length) override;
    FileStatus size(FileHandle h, std::int64_t& out) override;
    FileStatus set_size(FileHandle h, std::int64_t length) override;
    FileStatus identity(FileHandle h, FileId& out) override;
    FileStatus identity(const std::string& name, FileId& out) override;
    FileStatus make_raw(FileHandle h) override;
    FileStatus list_folder(const std::string& name, std::vector<std::string>& out) override;
    FileStatus current_folder(std::optional<char> drive, FolderName& out) override;
    FileStatus root_of(std::optional<char> drive, std::string& out) override;
    char separator() const override { return target_.separator(); }
    std::size_t longest_name() const override { return target_.longest_name(); }

    std::vector<Call> of(Op op) const;

  private:
    Files& target_;

    // The condition to answer with, when the call is to fail.
    std::optional<FileError> injected(Op op);
    // Answers with the injected fault, else with the target's answer; records the call.
    template <typename Forward> FileStatus pass(Call call, Forward forward);
};

// Names only, in memory: the current folder of each drive as given, every other call refused
// (NotSupported). For the name rules without a disk, on the shape of any platform.
class NameOnlyFiles : public Files {
  public:
    char separator_char = '/';
    std::size_t longest = 4095;
    // By drive letter in capitals ('\0': the current drive); a drive not listed is not there.
    std::map<char, FolderName> folders;

    FileStatus open(const std::string&, FileAccess, FileHandle&) override { return No; }
    FileStatus create_new(const std::string&, FileHandle&) override { return No; }
    FileStatus close(FileHandle) override { return No; }
    FileStatus kind_of(const std::string&, FileKind&) override { return No; }
    FileStatus kind_of(FileHandle, FileKind&) override { return No; }
    FileStatus read_byte(FileHandle, std::int64_t, std::optional<std::uint8_t>&) override {
        return No;
    }
    FileStatus write_byte(FileHandle, std::int64_t, std::uint8_t) override { return No; }
    FileStatus sync(FileHandle) override { return No; }
    FileStatus sync_folder(const std::string&) override { return No; }
    FileStatus lock(FileHandle, std::int64_t, std::int64_t, LockKind) override { return No; }
    FileStatus reserve(FileHandle, std::int64_t, std::int64_t) override { return No; }
    FileStatus size(FileHandle, std::int64_t&) override { return No; }
    FileStatus set_size(FileHandle, std::int64_t) override { return No; }
    FileStatus identity(FileHandle, FileId&) override { return No; }
    FileStatus identity(const std::string&, FileId&) override { return No; }
    FileStatus make_raw(FileHandle) override { return No; }
    FileStatus list_folder(const std::string&, std::vector<std::string>&) override { return No; }
    FileStatus current_folder(std::optional<char> drive, FolderName& out) override;
    FileStatus root_of(std::optional<char> drive, std::string& out) override;
    char separator() const override { return separator_char; }
    std::size_t longest_name() const override { return longest; }

  private:
    static constexpr FileError No = FileError::NotSupported;
    const FolderName* folder_of(std::optional<char> drive) const;
};

// One part of the platform put in place for the life of the object; the part found before
// comes back after, however the test ends:
//     plat::fake::Swap swap(&plat::Platform::files, recording_files);
template <typename Part> class Swap {
  public:
    Swap(Part* Platform::*slot, std::type_identity_t<Part>& replacement)
        : slot_(slot), previous_(current().*slot) {
        current().*slot_ = &replacement;
    }
    ~Swap() { current().*slot_ = previous_; }
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;

  private:
    Part* Platform::*slot_;
    Part* previous_;
};

// All fakes, installed for the life of the object; the previous platform comes back after. The
// keys are the real decoders' over the input's script, the screen the real VT screen on the
// fake terminal.
struct FakePlatform {
    FakeTerminal terminal;
    FakeInput input;
    ByteKeyboard keyboard{input};
    VtScreen screen{terminal};
    FakeShell shell;
    FaultyFiles files{*real_platform().files}; // over the real file system
    FakeCriticalSection critical;
    FakeClock clock;
    FakeProcess process;
    Platform previous;
    FakePlatform();
    ~FakePlatform();
};

} // namespace plat::fake
