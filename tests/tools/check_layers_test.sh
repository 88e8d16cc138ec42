#!/bin/sh
# tools/check-layers against small source trees: a tree that keeps the layers passes, and each
# kind of crossing fails, naming the file and line (only the file, for a file outside the rooms).
#   check_layers_test.sh PATH-TO-check-layers
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree in which every layer uses what it may.
clean_tree() {
    rm -rf "$scratch/src"
    mkdir -p "$scratch/src/app" "$scratch/src/console" "$scratch/src/save" \
        "$scratch/src/platform/vt" "$scratch/src/platform/posix" "$scratch/src/platform/windows"
    printf '#include "console/prompt.hpp"\n#include "save/edits.hpp"\n' >"$scratch/src/app/run.cpp"
    printf '#include "platform/platform.hpp"\n' >"$scratch/src/app/main.cpp"
    printf '#include "platform/platform.hpp"\n#include <string>\n' >"$scratch/src/console/prompt.cpp"
    printf '#include "console/failure.hpp"\n#include "platform/platform.hpp"\n// off_t, EINTR: a comment\n' \
        >"$scratch/src/save/edits.cpp"
    printf '#include "source_numbers.inc"\nconst char* eof = "EOF or EIO in a text"; // EEXIST\n' \
        >"$scratch/src/console/failure.cpp"
    printf '#include <unistd.h>\n#include <sys/stat.h>\n#include "platform/posix/calls.hpp"\nssize_t r = -EINTR;\n' \
        >"$scratch/src/platform/posix/files.cpp"
    printf '// std::system(), fopen( and <fstream>: a comment\nconst char* how = "std::fopen(name)";\n' \
        >"$scratch/src/console/names.cpp"
    printf '#include <functional>\n#include "platform/files.hpp"\n' >"$scratch/src/platform/platform.hpp"
    printf '#include "platform/platform.hpp"\n#include "platform/vt/sequences.hpp"\n' \
        >"$scratch/src/platform/vt/screen.cpp"
    printf '#include <spawn.h>\n#include "platform/platform.hpp"\n#include "platform/vt/screen.hpp"\n' \
        >"$scratch/src/platform/posix/shell.cpp"
    printf '#include <windows.h>\n#include "platform/vt/keys.hpp"\n#include "platform/windows/text.hpp"\n' \
        >"$scratch/src/platform/windows/files.cpp"
}

clean_tree
if ! out=$("$check" "$scratch" 2>&1); then
    echo "FAIL: a tree that keeps the layers was refused:"
    echo "$out"
    failures=$((failures + 1))
fi

# file | line added to it | what the refusal must name
while IFS='|' read -r file line expect; do
    clean_tree
    mkdir -p "$(dirname "$scratch/$file")"
    printf '%s\n' "$line" >>"$scratch/$file"
    if out=$("$check" "$scratch" 2>&1); then
        echo "FAIL: '$line' in $file was let through"
        failures=$((failures + 1))
    elif ! printf '%s\n' "$out" | grep -qF "$file:$expect"; then
        echo "FAIL: '$line' in $file: the report does not name $file:$expect:"
        echo "$out"
        failures=$((failures + 1))
    fi
done <<'CASES'
src/console/prompt.cpp|#include "save/save_file.hpp"|3
src/console/prompt.cpp|#include "app/run.hpp"|3
src/save/edits.cpp|#include "app/run.hpp"|4
src/save/edits.cpp|#include "console/output.hpp"|4
src/platform/posix/files.cpp|#include "console/failure.hpp"|5
src/platform/posix/files.cpp|  #  include "save/edits.hpp"|5
src/app/run.cpp|#include "platform/platform.hpp"|3
src/console/prompt.cpp|#include "../save/edits.hpp"|3
src/console/prompt.cpp|#include "console/../save/edits.hpp"|3
src/console/prompt.cpp|#include "prompt.hpp"|3
src/save/edits.cpp|#include "platform/posix/files.hpp"|4
src/app/main.cpp|#include "platform/windows/files.hpp"|2
src/console/prompt.cpp|#include "platform/vt/screen.hpp"|3
src/console/prompt.cpp|#include "support/fakes.hpp"|3
src/console/prompt.cpp|#include <sched.h>|3
src/save/edits.cpp|#include <dlfcn.h>|4
src/app/run.cpp|#include <wchar.h>|3
src/app/run.cpp|#include <semaphore.h>|3
src/save/edits.cpp|#include <csignal>|4
src/save/edits.cpp|if (errno == EEXIST) return;|4
src/app/run.cpp|#include <unistd.h>|3
src/console/prompt.cpp|#include <sys/ioctl.h>|3
src/save/edits.cpp|#include <windows.h>|4
src/save/edits.cpp|#include <cerrno>|4
src/save/edits.cpp|off_t at = 0;|4
src/console/prompt.cpp|if (r == -EINTR) return;|3
src/app/run.cpp|struct stat st{};|3
src/save/edits.cpp|HANDLE h = nullptr;|4
src/main.cpp|int main() {}|
src/tools/walk.cpp|int walk() { return 0; }|
src/app/screens/picker.cpp|int pick() { return 0; }|
src/platform/extra/clock.cpp|int ticks() { return 0; }|
src/save/edits.h|#include <unistd.h>|1
src/console/prompt.cc|#include <termios.h>|1
src/app/run.cxx|#include <windows.h>|1
src/save/names.ipp|#include <dirent.h>|1
src/console/screen.C|#include <sys/ioctl.h>|1
src/platform/platform.hpp|#include <unistd.h>|3
src/platform/platform.hpp|#include "platform/posix/calls.hpp"|3
src/platform/platform.hpp|#include "platform/vt/screen.hpp"|3
src/platform/vt/screen.cpp|#include <termios.h>|3
src/platform/vt/screen.cpp|#include "platform/posix/terminal.hpp"|3
src/platform/vt/screen.cpp|#include "platform/windows/console.hpp"|3
src/platform/posix/files.cpp|#include "platform/windows/files.hpp"|5
src/platform/posix/files.cpp|#include <windows.h>|5
src/platform/windows/files.cpp|#include "platform/posix/calls.hpp"|4
src/platform/windows/files.cpp|#include <unistd.h>|4
src/platform/windows/files.cpp|#include <sys/stat.h>|4
src/save/edits.cpp|#include <filesystem>|4
src/app/run.cpp|#include <fstream>|3
src/console/prompt.cpp|#include <thread>|3
src/console/prompt.cpp|#include <future>|3
src/app/run.cpp|    std::system("ls");|3
src/console/prompt.cpp|    ::system(command.c_str());|3
src/save/edits.cpp|std::FILE* f = std::fopen(name, "r+b");|4
src/save/edits.cpp|auto* f = fopen(name, "rb");|4
src/app/run.cpp|std::ifstream in(name);|3
src/save/edits.cpp|namespace fs = std::filesystem;|4
src/app/run.cpp|std::this_thread::sleep_for(delay);|3
src/save/edits.cpp|std::rename(from, to);|4
CASES

[ "$failures" -eq 0 ] && echo "check-layers: every case as expected"
[ "$failures" -eq 0 ]
