/*
 * Gives tests a platform whose input is scripted and whose effects are recorded in public fields.
 * FakeInput plays back a queue of events, while the terminal, shell and critical section note what
 * was asked of them. FaultyFiles sends its file operations through pass(), which picks an injected
 * fault or the target's answer and logs the call; NameOnlyFiles answers folder questions from a
 * map. FakePlatform installs the set on construction and puts the previous platform back on
 * destruction, so a test sets up faults, scripts and refusals on the live object before running
 * the code under test.
 */
#include "support/fakes.hpp"

#include <algorithm>
#include <iterator>

namespace plat::fake {

void FakeTerminal::write_out(std::string_view bytes) {
    out += bytes;
    writes.emplace_back(bytes);
}

bool FakeTerminal::enter_raw() {
    if (refuse_raw) return false;
    raw = true;
    ++raw_entries;
    return true;
}

// Counts only entries made while raw is set, and leaves raw as it is; a call outside raw mode
// leaves no trace.
void FakeTerminal::enter_command_mode() {
    if (!raw) return;
    ++command_entries;
}

bool FakeTerminal::enter_line_mode() {
    if (refuse_raw) return false;
    line_mode = true;
    return true;
}

// Counts every call, even one with no mode to undo, so restores can exceed raw_entries.
void FakeTerminal::restore_mode() {
    raw = false;
    line_mode = false;
    ++restores;
}

void FakeInput::push(std::string_view bytes) {
    for (char c : bytes) events_.push_back({ReadStatus::Byte, static_cast<std::uint8_t>(c)});
}
void FakeInput::push_timeout() {
    events_.push_back({ReadStatus::Timeout, 0});
}
void FakeInput::push_resize() {
    events_.push_back({ReadStatus::Resized, 0});
}

// Collects plain bytes into a run and flushes it at each marker, which keeps the order of the
// script: a, b, 0xFE, c queues two bytes, a timeout, then one byte. An empty run queues nothing,
// so markers may stand side by side or at either end.
void FakeInput::push_script(std::string_view script) {
    std::string run;
    for (char c : script) {
        if (c == '\xFE' || c == '\xFD') {
            push(run);
            run.clear();
            if (c == '\xFE')
                push_timeout();
            else
                push_resize();
        } else {
            run += c;
        }
    }
    push(run);
}

// With a timeout and then 'a' queued, read_byte(50) reports the timeout and the next call gives
// 'a', while read_byte(-1) gives 'a' at once. A limit of 0 still reports the pause. A resize is
// returned whatever the limit.
ReadResult FakeInput::read_byte(int timeout_ms) {
    while (!events_.empty()) {
        ReadResult r = events_.front();
        events_.pop_front();
        // A pause ends a wait with a limit; a wait without one sleeps through it.
        if (r.status == ReadStatus::Timeout && timeout_ms < 0) continue;
        return r;
    }
    return {ReadStatus::End, 0};
}

// Looks at the front event only: bytes queued behind a pause or a resize have not arrived yet.
bool FakeInput::byte_waiting() {
    return !events_.empty() && events_.front().status == ReadStatus::Byte;
}

// Stops at a resize as well as at a pause, and leaves that event queued for the next read_byte.
void FakeInput::discard_typeahead() {
    ++discards;
    while (!events_.empty() && events_.front().status == ReadStatus::Byte) events_.pop_front();
}

SpawnStatus FakeShell::run(const std::string& command,
                           const std::function<void(std::string_view)>& on_output,
                           const std::function<void()>& on_pause) {
    commands.push_back(command);
    // Both callbacks run before run() returns, the whole output in one piece and then the pause.
    // Any other status calls neither, though the command is already recorded.
    if (status == SpawnStatus::Ran) {
        on_output(output);
        on_pause();
    }
    return status;
}

void FakeProcess::exit(int status) {
    throw ProcessExit{status};
}

// Each matching fault counts the call until one reaches its nth; that one answers, and faults
// later in the list do not count this call. With nth = 2 on Write, the first write passes, the
// second fails and the third passes again, since seen has moved beyond nth. A fault therefore
// fires once unless seen is reset.
std::optional<FileError> FaultyFiles::injected(Op op) {
    for (auto& f : faults) {
        if (f.op && *f.op != op) continue;
        if (++f.seen == f.nth) return f.error;
    }
    return std::nullopt;
}

// Takes the record by value and lends it to forward by reference, so that a read can add the byte
// it got. Except for Close, a faulted call never reaches the target, and its out parameters stay
// untouched. The record is appended last, with its result filled in.
template <typename Forward> FileStatus FaultyFiles::pass(Call call, Forward forward) {
    auto fault = injected(call.op);
    if (fault && call.op == Op::Close) forward(call); // the handle is gone whatever is reported
    call.result = fault ? FileStatus{*fault} : forward(call);
    calls.push_back(call);
    return call.result;
}

FileStatus FaultyFiles::open(const std::string& name, FileAccess access, FileHandle& out) {
    Call c{Op::Open};
    c.name = name;
    c.access = access;
    return pass(c, [&](Call&) -> FileStatus {
        // Checked inside the forwarded step, so a refused open is still recorded and still counts
        // towards the faults; an injected fault wins over the refusal.
        for (auto [refused, error] : refused_access)
            if (refused == access) return error;
        FileStatus s = target_.open(name, access, out);
        // ok() adds 1 or 0, so only opens that succeeded are counted.
        open_files += s.ok();
        return s;
    });
}

FileStatus FaultyFiles::create_new(const std::string& name, FileHandle& out) {
    Call c{Op::Create};
    c.name = name;
    return pass(c, [&](Call&) {
        FileStatus s = target_.create_new(name, out);
        open_files += s.ok();
        return s;
    });
}

FileStatus FaultyFiles::close(FileHandle h) {
    --open_files; // the handle is gone whatever is answered
    return pass({Op::Close}, [&](Call&) { return target_.close(h); });
}

FileStatus FaultyFiles::kind_of(const std::string& name, FileKind& out) {
    Call c{Op::Kind};
    c.name = name;
    return pass(c, [&](Call&) { return target_.kind_of(name, out); });
}

FileStatus FaultyFiles::kind_of(FileHandle h, FileKind& out) {
    return pass({Op::HandleKind}, [&](Call&) { return target_.kind_of(h, out); });
}

FileStatus FaultyFiles::read_byte(FileHandle h, std::int64_t offset,
                                  std::optional<std::uint8_t>& byte) {
    Call c{Op::Read};
    c.offset = offset;
    return pass(c, [&](Call& call) {
        FileStatus s = target_.read_byte(h, offset, byte);
        // The record keeps -1 when the read fails or succeeds without a byte.
        if (s.ok() && byte) call.byte = *byte;
        return s;
    });
}

FileStatus FaultyFiles::write_byte(FileHandle h, std::int64_t offset, std::uint8_t byte) {
    Call c{Op::Write};
    c.offset = offset;
    c.byte = byte;
    return pass(c, [&](Call&) { return target_.write_byte(h, offset, byte); });
}

FileStatus FaultyFiles::sync(FileHandle h) {
    return pass({Op::Sync}, [&](Call&) { return target_.sync(h); });
}

FileStatus FaultyFiles::sync_folder(const std::string& name) {
    Call c{Op::SyncFolder};
    c.name = name;
    return pass(c, [&](Call&) { return target_.sync_folder(name); });
}

FileStatus FaultyFiles::lock(FileHandle h, std::int64_t start, std::int64_t length, LockKind kind) {
    Call c{Op::Lock};
    c.offset = start;
    c.length = length;
    c.lock = kind;
    return pass(c, [&](Call&) { return target_.lock(h, start, length, kind); });
}

FileStatus FaultyFiles::reserve(FileHandle h, std::int64_t start, std::int64_t length) {
    Call c{Op::Reserve};
    c.offset = start;
    c.length = length;
    return pass(c, [&](Call&) { return target_.reserve(h, start, length); });
}

FileStatus FaultyFiles::size(FileHandle h, std::int64_t& out) {
    return pass({Op::Size}, [&](Call&) { return target_.size(h, out); });
}

FileStatus FaultyFiles::set_size(FileHandle h, std::int64_t length) {
    Call c{Op::SetSize};
    c.length = length;
    return pass(c, [&](Call&) { return target_.set_size(h, length); });
}

FileStatus FaultyFiles::identity(FileHandle h, FileId& out) {
    return pass({Op::Identity}, [&](Call&) { return target_.identity(h, out); });
}

FileStatus FaultyFiles::identity(const std::string& name, FileId& out) {
    Call c{Op::NameIdentity};
    c.name = name;
    return pass(c, [&](Call&) { return target_.identity(name, out); });
}

FileStatus FaultyFiles::make_raw(FileHandle h) {
    return pass({Op::MakeRaw}, [&](Call&) { return target_.make_raw(h); });
}

FileStatus FaultyFiles::list_folder(const std::string& name, std::vector<std::string>& out) {
    Call c{Op::ListFolder};
    c.name = name;
    return pass(c, [&](Call&) { return target_.list_folder(name, out); });
}

FileStatus FaultyFiles::current_folder(std::optional<char> drive, FolderName& out) {
    return pass({Op::CurrentFolder}, [&](Call&) { return target_.current_folder(drive, out); });
}

FileStatus FaultyFiles::root_of(std::optional<char> drive, std::string& out) {
    return pass({Op::Root}, [&](Call&) { return target_.root_of(drive, out); });
}

// Returns copies in call order, which stay valid after a test clears calls.
std::vector<FaultyFiles::Call> FaultyFiles::of(Op op) const {
    std::vector<Call> r;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(r),
                 [op](const Call& c) { return c.op == op; });
    return r;
}

// Drive letters match in either case: 'c' becomes 'C' before the lookup. No drive looks up '\0',
// so the current drive needs its own entry in folders. The pointer leads into the map and lasts
// only as long as that entry.
const FolderName* NameOnlyFiles::folder_of(std::optional<char> drive) const {
    char key = '\0';
    if (drive)
        key = *drive >= 'a' && *drive <= 'z' ? static_cast<char>(*drive - 'a' + 'A') : *drive;
    auto found = folders.find(key);
    return found == folders.end() ? nullptr : &found->second;
}

FileStatus NameOnlyFiles::current_folder(std::optional<char> drive, FolderName& out) {
    const FolderName* f = folder_of(drive);
    if (!f) return FileError::DeviceUnavailable;
    out = *f;
    return {};
}

FileStatus NameOnlyFiles::root_of(std::optional<char> drive, std::string& out) {
    const FolderName* f = folder_of(drive);
    if (!f) return FileError::DeviceUnavailable;
    out = f->root;
    return {};
}

void FakeCriticalSection::enter() {
    ++depth;
    events.emplace_back("enter");
}

// depth stops at 0, so a leave without an enter shows only in events.
void FakeCriticalSection::leave() {
    if (depth > 0) --depth;
    events.emplace_back("leave");
}

// previous is copied before install() replaces the platform, and it is the last member, so every
// fake already exists when its address is handed over.
FakePlatform::FakePlatform() : previous(current()) {
    // The character set stays the one in use: a test may have chosen one before.
    install({&terminal, &keyboard, &screen, &shell, &files, &critical, &clock, &process,
             previous.charset});
}

// The body runs before the members are destroyed, so the installed platform stops pointing at the
// fakes while they still exist. Nested objects must end in reverse order of creation, or an older
// platform would come back too early.
FakePlatform::~FakePlatform() {
    install(previous);
}

} // namespace plat::fake
