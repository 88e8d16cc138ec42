// Stand-ins for the platform in tests: a terminal that records what is sent to it, keys
// decoded from a script of bytes, the VT screen on that terminal, a shell with canned output,
// files with injected faults, a clock that does not sleep and a process exit that throws.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/byte_keyboard.hpp"
#include "platform/platform.hpp"
#include "platform/posix.hpp"
#include "platform/vt_screen.hpp"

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
};

// Records the groups: how deep they are now, and what happened, in order.
class FakeCriticalSection : public CriticalSection {
  public:
    int depth = 0;
    std::vector<std::string> events; // "enter", "leave", "release"
    void enter() override;
    void leave() override;
    void release_all() override;
};

class FakeClock : public Clock {
  public:
    void sleep_ms(int) override {}
};

class FakeProcess : public Process {
  public:
    [[noreturn]] void exit(int status) override;
};

// The real POSIX calls, with a record of every call and optional injected failures.
class FaultyFiles : public Files {
  public:
    enum class Op {
        Open,
        Pread,
        Pwrite,
        Read,
        Write,
        Fdatasync,
        Close,
        Fstat,
        Stat,
        MakeRaw,
        RestoreRaw,
        SetBlocking,
        SyncDir,
        ListDir,
        Cwd,
        Lock,
        Reserve
    };
    struct Call {
        Op op;
        off_t offset = -1; // pread/pwrite; lock/reserve: the range's start
        int byte = -1;     // pwrite: the byte written; pread: the byte read (-1 none)
        std::string path;  // open/stat/sync_dir
        int flags = 0;     // open
        int result = 0;
        off_t length = 0; // lock/reserve
        LockKind lock = LockKind::Unlock;
    };
    struct Fault {
        std::optional<Op> op; // empty: any operation
        int nth = 1;          // the nth matching call fails (1-based)
        int err = 0;          // errno to report; 0 with short_write: a write of 0 bytes
        bool short_write = false;
        int seen = 0;
    };
    std::vector<Call> calls;
    std::vector<Fault> faults;
    // Refusals that root cannot meet on real files (EACCES): (O_ACCMODE value, errno) for every
    // path opened without O_CREAT.
    std::vector<std::pair<int, int>> refuse_open_mode;

    int open(const std::string& path, int flags, mode_t mode) override;
    ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override;
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override;
    ssize_t read(int fd, void* buf, std::size_t n) override;
    ssize_t write(int fd, const void* buf, std::size_t n) override;
    int fdatasync(int fd) override;
    int close(int fd) override;
    int fstat(int fd, struct stat* st) override;
    int stat(const std::string& path, struct stat* st) override;
    int make_raw(int fd) override;
    int restore_raw(int fd) override;
    int set_blocking(int fd) override;
    int sync_dir(const std::string& path) override;
    int list_dir(const std::string& path, std::vector<std::string>& names) override;
    int current_dir(std::string& out) override;
    int lock(int fd, off_t start, off_t len, LockKind kind) override;
    int reserve(int fd, off_t start, off_t len) override;

    std::vector<Call> of(Op op) const;

  private:
    // For the calls that keep state of their own (the settings make_raw found).
    PosixFiles real_;

    // -errno (or 1 for a short write) when the call is to fail.
    int injected(Op op);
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
    FaultyFiles files;
    FakeCriticalSection critical;
    FakeClock clock;
    FakeProcess process;
    Platform previous;
    FakePlatform();
    ~FakePlatform();
};

} // namespace plat::fake
