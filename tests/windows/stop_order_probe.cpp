// Run in a console of its own by the Windows unit tests (win32_console_test.cpp): keys put
// into the console's input queue, a stop among them (through the control handler, as
// Ctrl-Break always comes and Ctrl-C under Wine, or as the VK_CANCEL key), and the keys read
// back through the keyboard. Prints one line per case: the keys in the order read.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include "platform/windows/console.hpp"
#include "platform/windows/control.hpp"
#include "platform/windows/keys.hpp"

#include "key_records.hpp"

namespace {

// Letters as typed (down and up), '!' as Ctrl-Break's VK_CANCEL key.
void type(const std::string& keys) {
    std::vector<INPUT_RECORD> records;
    for (char c : keys) {
        WORD vk = c == '!' ? VK_CANCEL : static_cast<WORD>(c - 'a' + 'A');
        wchar_t ch = c == '!' ? 3 : static_cast<wchar_t>(c);
        wintest::press(records, vk, ch, vk == VK_CANCEL ? LEFT_CTRL_PRESSED : 0);
    }
    DWORD put = 0;
    ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), records.data(),
                         static_cast<DWORD>(records.size()), &put);
}

std::string name_of(const plat::Key& k) {
    if (k == plat::StopKey) return "stop";
    if (k.kind == plat::KeyKind::Char) return std::string(1, static_cast<char>(k.ch));
    return "other";
}

std::string read_keys(plat::Win32ConsoleKeys& keys, int n, std::string got = {}) {
    for (int i = 0; i < n; ++i) {
        if (!got.empty()) got += ' ';
        got += name_of(keys.next_key());
    }
    return got;
}

// "x x x stop" as "x*3 stop".
std::string in_runs(const std::string& keys) {
    std::string out, last;
    int run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (!out.empty()) out += ' ';
        out += run > 1 ? last + "*" + std::to_string(run) : last;
    };
    std::string::size_type at = 0;
    while (at <= keys.size()) {
        std::string::size_type end = keys.find(' ', at);
        if (end == std::string::npos) end = keys.size();
        std::string key = keys.substr(at, end - at);
        if (key != last) {
            flush();
            last = key;
            run = 0;
        }
        ++run;
        at = end + 1;
    }
    flush();
    return out;
}

void report(const char* what, const std::string& keys) {
    std::printf("%s: %s\r\n", what, keys.c_str());
}

} // namespace

int main() {
    if (!wintest::use_console_input()) return 1;
    plat::win32::install_control_handler();
    plat::Win32ConsoleKeys keys;
    if (!keys.start()) {
        std::printf("no console\r\n");
        return 1;
    }
    // Keys typed, then the stop through the handler, then a key typed after it.
    type("ab");
    plat::win32::control_event(CTRL_BREAK_EVENT);
    type("c");
    report("handler", read_keys(keys, 4));
    // The same with the keys before the stop already read from the console by the keyboard.
    type("ab");
    std::string first = read_keys(keys, 1);
    plat::win32::control_event(CTRL_C_EVENT);
    type("c");
    report("handler after a read", read_keys(keys, 3, first));
    // The stop as a key of its own.
    type("a!b");
    report("key", read_keys(keys, 3));
    // The discard after the stop drops only what came behind it.
    type("ab");
    plat::win32::control_event(CTRL_BREAK_EVENT);
    type("c");
    std::string before = read_keys(keys, 3);
    keys.discard_typeahead();
    type("d");
    report("discard", read_keys(keys, 1, before));
    // Raised on another thread while the keyboard waits for a key (or just before it does:
    // the key it reads is the stop either way).
    std::thread raiser([] { plat::win32::control_event(CTRL_C_EVENT); });
    std::string waited = read_keys(keys, 1);
    raiser.join();
    report("handler while waiting", waited);
    // More keys than one read of the queue takes, the first of them read before the stop.
    type(std::string(100, 'x'));
    std::string many = read_keys(keys, 1);
    plat::win32::control_event(CTRL_BREAK_EVENT);
    type("c");
    report("many", in_runs(read_keys(keys, 101, many)));
    keys.restore();
    std::printf("alive\r\n");
    std::fflush(stdout);
    return 0;
}
