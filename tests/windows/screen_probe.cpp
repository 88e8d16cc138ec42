// Run by the tests under Wine in a pseudo-terminal (tests/wine), where the process has a
// console: the Windows screen against the console itself, read back with the console's own
// calls. Writes one line per check into the file its argument names ("ok ..." or "FAIL ...").
#include <cstdio>
#include <string>
#include <windows.h>

#include "platform/windows/console.hpp"

namespace {

std::FILE* Results = nullptr;
int Failures = 0;

void check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (!ok) ++Failures;
    std::fprintf(Results, "%s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), ok ? "" : ": ",
                 ok ? "" : detail.c_str());
}

HANDLE out() {
    return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

// Row r (1-based) of the window as the console holds it, trailing blanks removed.
std::string console_row(int r) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(out(), &info);
    CHAR_INFO cells[80];
    SHORT y = static_cast<SHORT>(info.srWindow.Top + r - 1);
    SMALL_RECT area{info.srWindow.Left, y, static_cast<SHORT>(info.srWindow.Left + 79), y};
    ::ReadConsoleOutputW(out(), cells, COORD{80, 1}, COORD{0, 0}, &area);
    std::string row;
    for (const CHAR_INFO& c : cells)
        row += c.Char.UnicodeChar < 128 ? static_cast<char>(c.Char.UnicodeChar) : '?';
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

void put(plat::Frame& f, int row, const std::string& text) {
    f.cells[static_cast<std::size_t>(row - 1)].fill(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        f.cells[static_cast<std::size_t>(row - 1)][i] = static_cast<std::uint8_t>(text[i]);
}

DWORD cursor_size(bool* visible = nullptr) {
    CONSOLE_CURSOR_INFO info{};
    ::GetConsoleCursorInfo(out(), &info);
    if (visible) *visible = info.bVisible != 0;
    return info.dwSize;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !(Results = std::fopen(argv[1], "w"))) return 2;
    CONSOLE_CURSOR_INFO found{};
    ::GetConsoleCursorInfo(out(), &found);

    plat::Win32Screen screen;
    screen.start();
    plat::Frame f;
    for (int r = 1; r <= 24; ++r) put(f, r, "row " + std::to_string(r));
    put(f, 25, "bottom row");
    f.row = 2;
    f.col = 5;
    f.cursor_visible = true;
    screen.present(f);
    check(console_row(1) == "row 1" && console_row(24) == "row 24", "the frame's rows",
          console_row(1) + " / " + console_row(24));
    bool visible = false;
    check(cursor_size(&visible) == 12 && visible, "the overwrite cursor, a thin underline",
          std::to_string(cursor_size()));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(out(), &info);
    check(info.dwCursorPosition.X - info.srWindow.Left == 4 &&
              info.dwCursorPosition.Y - info.srWindow.Top == 1,
          "the cursor at row 2, column 5");

    f.shape = plat::CursorShape::Block;
    screen.present(f);
    check(cursor_size() == 50, "the insert cursor, a lower half block",
          std::to_string(cursor_size()));
    f.cursor_visible = false;
    screen.present(f);
    cursor_size(&visible);
    check(!visible, "the cursor hidden");

    // The text window scrolls by one: rows 2-24 move up, row 24 is new, row 25 stays.
    for (int r = 1; r < 24; ++r) put(f, r, "row " + std::to_string(r + 1));
    put(f, 24, "new row 24");
    f.pending.scrolls = 1;
    screen.present(f);
    check(console_row(1) == "row 2" && console_row(23) == "row 24" &&
              console_row(24) == "new row 24" && console_row(25) == "bottom row",
          "the text window scrolled, row 25 kept",
          console_row(1) + " / " + console_row(23) + " / " + console_row(24) + " / " +
              console_row(25));
    check(f.pending.scrolls == 0, "the scroll taken");

    // Another program writes to the console itself; the frame takes what it shows.
    ::SetConsoleCursorPosition(
        out(), COORD{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + 9)});
    DWORD put_n = 0;
    ::WriteConsoleW(out(), L"listed by another\r\n", 19, &put_n, nullptr);
    check(screen.read_back(f), "read back");
    std::string row10(f.cells[9].begin(), f.cells[9].begin() + 17);
    check(row10 == "listed by another", "the other program's text in the frame", row10);
    check(f.row == 11 && f.col == 1, "the cursor where it left it",
          std::to_string(f.row) + "," + std::to_string(f.col));

    screen.finish(f);
    bool visible_now = false;
    DWORD size_now = cursor_size(&visible_now);
    check(size_now == found.dwSize && visible_now == (found.bVisible != 0),
          "the cursor as found, after the end",
          std::to_string(size_now) + " vs " + std::to_string(found.dwSize));
    std::fprintf(Results, "done %d failed\n", Failures);
    std::fclose(Results);
    return 0;
}
