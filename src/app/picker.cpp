/*
 * Shows the catalogue for reference only: the player pages through it and leaves, and nothing
 * chosen is returned. Each page is drawn once on arrival.
 */
#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "console/prompt.hpp"
#include "save/catalogue.hpp"

namespace app {

namespace {

constexpr std::int16_t ColumnStarts[] = {1, 26, 52};

// Page 1: numbers 1-66 on rows 1-22; page 2: 67-129 on rows 1-21. Returns the prompt row.
std::int16_t draw_page(int page) {
    con::clear_screen();
    const int rows = page == 1 ? 22 : 21;
    const int first = page == 1 ? 1 : 67;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Numbers run across the row: on page 2, row 21, the third column is 67 + 3 * 20 + 2 =
            // 129.
            int n = first + 3 * (r - 1) + c;
            con::locate(static_cast<std::int16_t>(r), ColumnStarts[c]);
            con::print_number(static_cast<std::int16_t>(n), false);
            con::print_text(" ", false);
            con::print_text(save::item_name(n), true);
        }
    }
    return static_cast<std::int16_t>(rows + 1);
}

} // namespace

void pick_item() {
    int page = 1;
    std::int16_t prompt_row = draw_page(page);
    for (;;) {
        std::string answer = con::ask_text(page == 1 ? "Next/Done " : "Previous/Done ");
        if (answer == "d") return;
        if (page == 1 && answer == "n") {
            page = 2;
            prompt_row = draw_page(page);
        } else if (page == 2 && answer == "p") {
            page = 1;
            prompt_row = draw_page(page);
        } else {
            // An answer that does not fit the page moves the cursor back to the prompt's row, so
            // the question is repeated there without redrawing.
            con::locate(prompt_row, 1);
        }
    }
}

} // namespace app
