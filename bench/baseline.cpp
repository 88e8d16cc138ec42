// The file calls of the scripted changes without any dialogue: the opening (the save's name
// made whole from the working folder, its kind and its identity), the slot question's
// comparison of both copies under their lock, the first listing, then for each change the
// lock of both copies, the look at the name, each copy's entry and sum read from that copy,
// the reservation, the writes to each copy with a fdatasync after its entry and after its sum
// (every signal that can be held held around them, as the program does), the release, and the
// listing's reads again under a shared lock. Every lock is a whole-file flock and a record
// lock, as the program takes them. Usage: bench_baseline NAME CHANGES (NAME in the
// working folder, as the program is given it)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "edit_script.hpp"
#include "mksave_lib.hpp"

namespace {

int Fd = -1;
std::string Path; // the name as the program opens it and looks at it again before each edit

off_t offset_of(int relative, mksave::Copy copy = mksave::Copy::Primary) {
    return mksave::position(1, relative, copy) - 1;
}

int read_at(int relative, mksave::Copy copy) {
    unsigned char b = 0;
    ssize_t r = ::pread(Fd, &b, 1, offset_of(relative, copy));
    if (r < 0) {
        std::perror("pread");
        std::exit(1);
    }
    return r == 1 ? b : 0;
}

void write_at(int relative, mksave::Copy copy, long value) {
    auto b = static_cast<unsigned char>(value & 0xff);
    if (::pwrite(Fd, &b, 1, offset_of(relative, copy)) != 1) {
        std::perror("pwrite");
        std::exit(1);
    }
}

int entry_at(int k) {
    return mksave::CountAt + 2 * k;
}

constexpr int SumMiddleAt = mksave::SumMostAt + 2, SumLeastAt = mksave::SumMostAt + 4;
constexpr off_t SlotSpan = SumLeastAt - mksave::CountAt + 1;
constexpr int Entries = 16;

const off_t First = offset_of(mksave::CountAt);
const off_t MirrorFirst = offset_of(mksave::CountAt, mksave::Copy::Mirror);
const off_t BothSpan = MirrorFirst + SlotSpan - First;

void lock(off_t start, off_t length, short type) {
    const int whole = type == F_UNLCK ? LOCK_UN : type == F_RDLCK ? LOCK_SH : LOCK_EX;
    if (type != F_UNLCK && ::flock(Fd, whole | LOCK_NB) != 0) {
        std::perror("flock");
        std::exit(1);
    }
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    if (::fcntl(Fd, F_OFD_SETLK, &l) != 0) {
        std::perror("fcntl");
        std::exit(1);
    }
    if (type == F_UNLCK && ::flock(Fd, whole | LOCK_NB) != 0) {
        std::perror("flock");
        std::exit(1);
    }
}

void lock_both(short type = F_WRLCK) {
    lock(First, SlotSpan, type);
    lock(MirrorFirst, SlotSpan, type);
}

void sync_file() {
    if (::fdatasync(Fd) != 0) {
        std::perror("fdatasync");
        std::exit(1);
    }
}

void open_save(const char* name) {
    char cwd[256];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        std::perror("getcwd");
        std::exit(1);
    }
    Path = std::string(cwd) + "/" + name;
    Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        std::perror(Path.c_str());
        std::exit(1);
    }
    // The program asks the file's kind (fstat), then its identity (statx of the descriptor).
    struct stat st {};
    struct statx stx {};
    if (::fstat(Fd, &st) != 0 || ::statx(Fd, "", AT_EMPTY_PATH, STATX_INO, &stx) != 0) {
        std::perror("fstat");
        std::exit(1);
    }
}

// The slot question's look at both copies, under a shared lock; the bench's saves never
// differ, so no writes.
void compare_copies() {
    lock_both(F_RDLCK);
    // Whether the file holds the slot's MirrorCopy at all: its length.
    struct stat st {};
    if (::fstat(Fd, &st) != 0) {
        std::perror("fstat");
        std::exit(1);
    }
    for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
        read_at(mksave::CountAt, copy);
        for (int k = 1; k <= Entries; ++k) read_at(entry_at(k), copy);
        for (int rel : {mksave::SumMostAt, SumMiddleAt, SumLeastAt}) read_at(rel, copy);
    }
    lock(First, BothSpan, F_UNLCK);
}

void list_inventory() {
    lock(First, SlotSpan, F_RDLCK);
    int count = read_at(mksave::CountAt, mksave::Copy::Primary);
    for (int k = 1; k <= count; ++k) read_at(entry_at(k), mksave::Copy::Primary);
    lock(First, SlotSpan, F_UNLCK);
}

void still_named() {
    struct statx stx {};
    if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_INO, &stx) != 0) {
        std::perror(Path.c_str());
        std::exit(1);
    }
}

// The program's hold around an edit's writes: every signal but those a faulting instruction
// raises, which must stay open.
sigset_t held_set() {
    sigset_t s;
    sigfillset(&s);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&s, sig);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_baseline NAME CHANGES\n");
        return 2;
    }
    open_save(argv[1]);
    int n = std::atoi(argv[2]);
    compare_copies();
    list_inventory();
    const sigset_t held = held_set();
    for (int i = 0; i < n; ++i) {
        bench::Change c = bench::change_number(i);
        lock_both();
        still_named();
        long sums[2] = {};
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
            int old_code = read_at(entry_at(c.entry), copy);
            int least = read_at(SumLeastAt, copy);
            int middle = read_at(SumMiddleAt, copy);
            int most = read_at(mksave::SumMostAt, copy);
            sums[copy == mksave::Copy::Mirror] =
                (long(most) << 16 | long(middle) << 8 | least) + c.code - old_code;
        }
        ::fallocate(Fd, FALLOC_FL_KEEP_SIZE, First, BothSpan);
        sigset_t before;
        ::sigprocmask(SIG_BLOCK, &held, &before);
        // In the program's order: the entry, then the sum, into each copy in turn.
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
            long sum = sums[copy == mksave::Copy::Mirror];
            write_at(entry_at(c.entry), copy, c.code);
            sync_file();
            write_at(mksave::SumMostAt, copy, sum >> 16);
            write_at(SumMiddleAt, copy, sum >> 8);
            write_at(SumLeastAt, copy, sum);
            sync_file();
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        lock(First, BothSpan, F_UNLCK);
        list_inventory();
    }
    return ::close(Fd) == 0 ? 0 : 1;
}
