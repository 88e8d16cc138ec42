// The file calls of the scripted changes without any dialogue: the first listing, then for
// each change the lock of both copies, the entry and sum reads and the mirror's old bytes, the
// reservation, the writes to each copy with a fdatasync after each, the release, and the
// listing's reads again under a shared lock. Usage: bench_baseline FILE CHANGES
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "edit_script.hpp"
#include "mksave_lib.hpp"

namespace {

int Fd = -1;

off_t offset_of(int relative, mksave::Copy copy = mksave::Copy::Primary) {
    return mksave::position(1, relative, copy) - 1;
}

int read_at(off_t at) {
    unsigned char b = 0;
    ssize_t r = ::pread(Fd, &b, 1, at);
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

void lock(off_t start, off_t length, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = length;
    if (::fcntl(Fd, F_OFD_SETLKW, &l) != 0) {
        std::perror("fcntl");
        std::exit(1);
    }
}

void sync_file() {
    if (::fdatasync(Fd) != 0) {
        std::perror("fdatasync");
        std::exit(1);
    }
}

void list_inventory() {
    lock(offset_of(mksave::CountAt), SlotSpan, F_RDLCK);
    int count = read_at(offset_of(mksave::CountAt));
    for (int k = 1; k <= count; ++k) read_at(offset_of(entry_at(k)));
    lock(offset_of(mksave::CountAt), SlotSpan, F_UNLCK);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_baseline FILE CHANGES\n");
        return 2;
    }
    Fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (Fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    int n = std::atoi(argv[2]);
    list_inventory();
    for (int i = 0; i < n; ++i) {
        bench::Change c = bench::change_number(i);
        const off_t first = offset_of(mksave::CountAt);
        const off_t mirror_first = offset_of(mksave::CountAt, mksave::Copy::Mirror);
        lock(first, SlotSpan, F_WRLCK);
        lock(mirror_first, SlotSpan, F_WRLCK);
        int old_code = read_at(offset_of(entry_at(c.entry)));
        int least = read_at(offset_of(SumLeastAt));
        int middle = read_at(offset_of(SumMiddleAt));
        int most = read_at(offset_of(mksave::SumMostAt));
        long sum = (long(most) << 16 | long(middle) << 8 | least) + c.code - old_code;
        // The bytes the program would put back after a failed write.
        for (int rel : {SumLeastAt, SumMiddleAt, mksave::SumMostAt, entry_at(c.entry)})
            read_at(offset_of(rel, mksave::Copy::Mirror));
        ::fallocate(Fd, FALLOC_FL_KEEP_SIZE, first, mirror_first + SlotSpan - first);
        // In the program's order: the sum, then the entry, into each copy in turn.
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
            write_at(SumLeastAt, copy, sum);
            write_at(SumMiddleAt, copy, sum >> 8);
            write_at(mksave::SumMostAt, copy, sum >> 16);
            write_at(entry_at(c.entry), copy, c.code);
            sync_file();
        }
        lock(first, mirror_first + SlotSpan - first, F_UNLCK);
        list_inventory();
    }
    return ::close(Fd) == 0 ? 0 : 1;
}
