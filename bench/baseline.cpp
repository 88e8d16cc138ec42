// The file calls of the scripted changes without any dialogue: the first listing, then for
// each change the entry and sum reads, the writes to both copies, one fdatasync, and the
// listing's reads again. Usage: bench_baseline FILE CHANGES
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

void list_inventory() {
    int count = read_at(offset_of(mksave::CountAt));
    for (int k = 1; k <= count; ++k) read_at(offset_of(entry_at(k)));
}

constexpr int SumMiddleAt = mksave::SumMostAt + 2, SumLeastAt = mksave::SumMostAt + 4;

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
        int old_code = read_at(offset_of(entry_at(c.entry)));
        int least = read_at(offset_of(SumLeastAt));
        int middle = read_at(offset_of(SumMiddleAt));
        int most = read_at(offset_of(mksave::SumMostAt));
        long sum = (long(most) << 16 | long(middle) << 8 | least) + c.code - old_code;
        // In the program's order: the sum into each copy, then the entry into each.
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror}) {
            write_at(SumLeastAt, copy, sum);
            write_at(SumMiddleAt, copy, sum >> 8);
            write_at(mksave::SumMostAt, copy, sum >> 16);
        }
        for (auto copy : {mksave::Copy::Primary, mksave::Copy::Mirror})
            write_at(entry_at(c.entry), copy, c.code);
        if (::fdatasync(Fd) != 0) {
            std::perror("fdatasync");
            return 1;
        }
        list_inventory();
    }
    return ::close(Fd) == 0 ? 0 : 1;
}
