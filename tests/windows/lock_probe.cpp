// Run by the tests under Wine (tests/wine) as another program that holds a lock on a save:
//   lock_probe FILE START LENGTH exclusive|shared MILLISECONDS
// opens FILE sharing everything, as veroedit does, locks [START, START + LENGTH) with
// LockFileEx, prints "holding" once it holds the lock, and keeps it until MILLISECONDS have
// passed or its standard input ends, whichever comes first; then "let go". A refusal prints
// what was refused and the error, and ends with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

DWORD WINAPI read_to_end(void*) {
    char buf[256];
    DWORD got = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    while (::ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    }
    return 0;
}

int refused(const char* what) {
    std::printf("%s: error %lu\r\n", what, ::GetLastError());
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[4], "exclusive") != 0 && std::strcmp(argv[4], "shared"))) {
        std::printf("usage: lock_probe FILE START LENGTH exclusive|shared MILLISECONDS\r\n");
        return 2;
    }
    HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return refused("open");
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    DWORD length = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (std::strcmp(argv[4], "exclusive") == 0) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (!::LockFileEx(file, flags, 0, length, 0, &at)) return refused("lock");
    std::printf("holding\r\n");
    std::fflush(stdout);

    HANDLE reader = ::CreateThread(nullptr, 0, read_to_end, nullptr, 0, nullptr);
    if (!reader) return refused("thread");
    ::WaitForSingleObject(reader, static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10)));
    if (!::UnlockFileEx(file, 0, length, 0, &at)) return refused("unlock");
    std::printf("let go\r\n");
    std::fflush(stdout);
    // The reader may still wait for input: the process ends it.
    ::ExitProcess(0);
}
