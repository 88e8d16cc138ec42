/*
 * Puts scripted input, recorded output and POSIX calls with injected failures behind the
 * platform's interfaces, so that a test can drive the program and then inspect what it did.
 * FakePlatform's constructor installs the whole set and its destructor puts the earlier one back.
 * Between the two, input events leave a queue from the front, while terminal writes, shell
 * commands and file calls pile up in public fields. A file operation first asks injected whether
 * it is to fail, then makes the real call unless the fault replaces it, and last appends a record
 * with the result. Scripts and faults must therefore be in place before the code that meets them
 * runs.
 */
#include "platform/fakes.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace plat::fake {

void FakeTerminal::write_out(std::string_view bytes) {
    out += bytes;
    writes.emplace_back(bytes);
}

bool FakeTerminal::enter_raw() {
    // The one flag refuses both raw and line mode, and a refused call leaves the mode and the
    // counter untouched.
    if (refuse_raw) return false;
    raw = true;
    ++raw_entries;
    return true;
}

void FakeTerminal::enter_command_mode() {
    // Outside raw mode the call is not counted. In raw mode only the counter changes, and raw
    // stays true.
    if (!raw) return;
    ++command_entries;
}

bool FakeTerminal::enter_line_mode() {
    if (refuse_raw) return false;
    line_mode = true;
    return true;
}

void FakeTerminal::restore_mode() {
    raw = false;
    line_mode = false;
    ++restores;
}

void FakeInput::push(std::string_view bytes) {
    // The cast keeps codes from 0x80 up as 128-255 where char is signed.
    for (char c : bytes) events_.push_back({ReadStatus::Byte, static_cast<std::uint8_t>(c)});
}
void FakeInput::push_timeout() {
    events_.push_back({ReadStatus::Timeout, 0});
}
void FakeInput::push_resize() {
    events_.push_back({ReadStatus::Resized, 0});
}

// Plain bytes gather in run until a marker flushes them, so events keep the script's order: a, b,
// 0xFE, c queues two bytes, a timeout and one byte. Adjacent markers are fine, as pushing an empty
// run adds nothing.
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
    // Bytes after the last marker have nothing else to flush them.
    push(run);
}

// With a pause and then c queued, read_byte(-1) drops the pause and returns c, while read_byte(50)
// returns Timeout and leaves c for the next call. A resize is returned whatever the limit. An
// empty queue gives End on every call.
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

// Looks only at the front: bytes behind a pause or a resize have not arrived yet.
bool FakeInput::byte_waiting() {
    return !events_.empty() && events_.front().status == ReadStatus::Byte;
}

// A resize stops the discarding just as a pause does, and the event that stops it stays queued.
void FakeInput::discard_typeahead() {
    ++discards;
    while (!events_.empty() && events_.front().status == ReadStatus::Byte) events_.pop_front();
}

SpawnStatus FakeShell::run(const std::string& command,
                           const std::function<void(std::string_view)>& on_output,
                           const std::function<void()>& on_pause) {
    // Recorded before the status is looked at, so a command that is set to fail still shows up;
    // the callbacks run only for Ran, output first.
    commands.push_back(command);
    if (status == SpawnStatus::Ran) {
        on_output(output);
        on_pause();
    }
    return status;
}

void FakeProcess::exit(int status) {
    // Unlike a real exit this unwinds the stack, so destructors of the callers run and the test
    // can catch the status.
    throw ProcessExit{status};
}

int FaultyFiles::injected(Op op) {
    for (auto& f : faults) {
        if (f.op && *f.op != op) continue;
        // Equality makes a fault fire once: with nth 2 the first matching call passes, the second
        // fails and the third passes again. The return also ends the loop, so faults later in the
        // list do not count this call.
        if (++f.seen == f.nth) return f.short_write ? 1 : -f.err;
    }
    return 0;
}

namespace {
int result_of(long r) {
    // errno is read at once, before another call can overwrite it.
    return r < 0 ? -errno : static_cast<int>(r);
}
} // namespace

int FaultyFiles::open(const std::string& path, int flags, mode_t mode) {
    Call c{Op::Open, -1, -1, path, flags, 0};
    int fault = injected(Op::Open);
    // Checked after injected, so the fault counters advance anyway and a refusal overrides an
    // injected error. An entry {O_RDWR, EACCES} matches O_RDWR with any further flags except
    // O_CREAT.
    for (auto& [mode_value, err] : refuse_open_mode)
        if ((flags & O_ACCMODE) == mode_value && !(flags & O_CREAT)) fault = -err;
    c.result = fault < 0 ? fault : result_of(::open(path.c_str(), flags, mode));
    calls.push_back(c);
    return c.result;
}

ssize_t FaultyFiles::pread(int fd, void* buf, std::size_t n, off_t offset) {
    Call c{Op::Pread, offset, -1, {}, 0, 0};
    int fault = injected(Op::Pread);
    ssize_t r = fault < 0 ? fault : ::pread(fd, buf, n, offset);
    if (r < 0 && fault == 0) r = -errno;
    // At the end of the file the count is 0, buf holds nothing new and byte stays -1.
    if (r == 1) c.byte = *static_cast<unsigned char*>(buf);
    c.result = static_cast<int>(r);
    calls.push_back(c);
    return r;
}

ssize_t FaultyFiles::pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
    Call c{Op::Pwrite, offset, -1, {}, 0, 0};
    // Taken before the outcome is known, so a failed write still records the byte it tried to
    // store.
    if (n >= 1) c.byte = *static_cast<const unsigned char*>(buf);
    int fault = injected(Op::Pwrite);
    ssize_t r;
    if (fault == 1)
        r = 0; // stored nothing, as a full medium does
    else if (fault < 0)
        r = fault;
    else {
        r = ::pwrite(fd, buf, n, offset);
        if (r < 0) r = -errno;
    }
    c.result = static_cast<int>(r);
    calls.push_back(c);
    return r;
}

ssize_t FaultyFiles::read(int fd, void* buf, std::size_t n) {
    Call c{Op::Read, -1, -1, {}, 0, 0};
    int fault = injected(Op::Read);
    ssize_t r = fault < 0 ? fault : ::read(fd, buf, n);
    if (r < 0 && fault == 0) r = -errno;
    c.result = static_cast<int>(r);
    calls.push_back(c);
    return r;
}

ssize_t FaultyFiles::write(int fd, const void* buf, std::size_t n) {
    Call c{Op::Write, -1, -1, {}, 0, 0};
    int fault = injected(Op::Write);
    ssize_t r = fault == 1 ? 0 : fault < 0 ? fault : ::write(fd, buf, n);
    if (r < 0 && fault == 0) r = -errno;
    c.result = static_cast<int>(r);
    calls.push_back(c);
    return r;
}

int FaultyFiles::fdatasync(int fd) {
    int fault = injected(Op::Fdatasync);
    int r = fault < 0 ? fault : result_of(::fdatasync(fd));
    calls.push_back({Op::Fdatasync, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::close(int fd) {
    int fault = injected(Op::Close);
    int real = real_.close(fd); // the descriptor is gone whatever is reported
    int r = fault < 0 ? fault : real;
    calls.push_back({Op::Close, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::fstat(int fd, struct stat* st) {
    int fault = injected(Op::Fstat);
    int r = fault < 0 ? fault : result_of(::fstat(fd, st));
    calls.push_back({Op::Fstat, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::stat(const std::string& path, struct stat* st) {
    int fault = injected(Op::Stat);
    int r = fault < 0 ? fault : result_of(::stat(path.c_str(), st));
    calls.push_back({Op::Stat, -1, -1, path, 0, r});
    return r;
}

int FaultyFiles::make_raw(int fd) {
    int fault = injected(Op::MakeRaw);
    // Goes through real_, the same object that restore_raw uses. An injected fault in either skips
    // real_ and so leaves the device's settings as they were.
    int r = fault < 0 ? fault : real_.make_raw(fd);
    calls.push_back({Op::MakeRaw, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::restore_raw(int fd) {
    int fault = injected(Op::RestoreRaw);
    int r = fault < 0 ? fault : real_.restore_raw(fd);
    calls.push_back({Op::RestoreRaw, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::set_blocking(int fd) {
    int fault = injected(Op::SetBlocking);
    int r = fault < 0 ? fault : real_.set_blocking(fd);
    calls.push_back({Op::SetBlocking, -1, -1, {}, 0, r});
    return r;
}

int FaultyFiles::sync_dir(const std::string& path) {
    int fault = injected(Op::SyncDir);
    int r = fault < 0 ? fault : real_.sync_dir(path);
    calls.push_back({Op::SyncDir, -1, -1, path, 0, r});
    return r;
}

int FaultyFiles::list_dir(const std::string& path, std::vector<std::string>& names) {
    int fault = injected(Op::ListDir);
    int r = fault;
    if (fault == 0) {
        DIR* d = ::opendir(path.c_str());
        if (!d) {
            r = -errno;
        } else {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                // Names are appended in the order the system gives them; whatever the caller's
                // vector held stays.
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        }
    }
    calls.push_back({Op::ListDir, -1, -1, path, 0, r});
    return r;
}

int FaultyFiles::current_dir(std::string& out) {
    int fault = injected(Op::Cwd);
    int r = fault;
    if (fault == 0) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf))
            out = buf;
        else
            r = -errno;
    }
    calls.push_back({Op::Cwd, -1, -1, out, 0, r});
    return r;
}

int FaultyFiles::lock(int fd, off_t start, off_t len, LockKind kind) {
    int fault = injected(Op::Lock);
    int r = fault;
    if (fault == 0) {
        // Zeroed because open file description locks require l_pid to be 0.
        struct flock l {};
        l.l_type = kind == LockKind::Unlock   ? F_UNLCK
                   : kind == LockKind::Shared ? F_RDLCK
                                              : F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_start = start;
        l.l_len = len;
        // These locks belong to the open file description, so two opens of one file conflict even
        // within one process. The call sleeps until a conflicting lock is gone.
        r = result_of(::fcntl(fd, F_OFD_SETLKW, &l));
    }
    calls.push_back({Op::Lock, start, -1, {}, 0, r, len, kind});
    return r;
}

int FaultyFiles::reserve(int fd, off_t start, off_t len) {
    int fault = injected(Op::Reserve);
    int r = fault < 0 ? fault : result_of(::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, len));
    calls.push_back({Op::Reserve, start, -1, {}, 0, r, len});
    return r;
}

std::vector<FaultyFiles::Call> FaultyFiles::of(Op op) const {
    std::vector<Call> r;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(r),
                 [op](const Call& c) { return c.op == op; });
    return r;
}

void FakeCriticalSection::enter() {
    ++depth;
    events.emplace_back("enter");
}

void FakeCriticalSection::leave() {
    // The depth stops at 0, but a leave without an enter still appears in events.
    if (depth > 0) --depth;
    events.emplace_back("leave");
}

void FakeCriticalSection::release_all() {
    depth = 0;
    events.emplace_back("release");
}

// previous is copied before install runs, otherwise it would hold the fakes themselves.
FakePlatform::FakePlatform() : previous(current()) {
    install({&terminal, &keyboard, &screen, &shell, &files, &critical, &clock, &process});
}

FakePlatform::~FakePlatform() {
    // The destructor's body runs before the members are destroyed, so the installed platform does
    // not point at dead fakes.
    install(previous);
}

} // namespace plat::fake
