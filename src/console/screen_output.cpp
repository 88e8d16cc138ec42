// The dialogue's output on the screen: printed into the console model, which the platform's
// screen presents.
#include <string>

#include "console/command_output.hpp"
#include "console/console_model.hpp"
#include "console/output_sink.hpp"
#include "platform/platform.hpp"

namespace con {

namespace {

class ScreenSink : public OutputSink {
  public:
    ScreenSink() : screen_(*plat::current().screen) { screen_.start(); }

    void place_item(std::string_view item) override {
        Console& screen = console();
        int room = Cols + 1 - screen.col;
        if (static_cast<int>(item.size()) > room && screen.col != 1) screen.line_end();
        for (char c : item) screen.write_char(static_cast<std::uint8_t>(c));
    }

    void line_end() override { console().line_end(); }

    // Drawn when the output pauses: a long listing is one update, not one per chunk.
    void command_output(std::string_view bytes) override { interpreter_.feed(console(), bytes); }

    void command_done() override {
        interpreter_ = CommandOutputInterpreter{};
        // Where the command wrote to the screen itself, the model learns what it shows now.
        if (plat::current().shell->writes_to_screen()) screen_.read_back(console());
        // The dialogue goes on below the command's output.
        if (console().row == Rows) console().line_end();
    }

    void present() override {
        if (finished_) return;
        screen_.present(console());
    }

    void write_report(std::string_view bytes) override {
        std::string out;
        for (char c : bytes) {
            if (c == '\n')
                out += "\r\n";
            else
                out += c;
        }
        if (untouched()) {
            // A failure while the program sets itself up: the report goes where the
            // terminal's cursor is, and nothing else of the screen changes.
            screen_.write_through(console(), out);
            return;
        }
        // Past the end of the row a glyph first moves to the next row. A terminal wider than
        // the model would put it into column 81 instead, so the model takes that line end
        // first, and the update below brings the terminal there (scrolling, on the window's
        // last row).
        Console& screen = console();
        if (screen.col > Cols && !out.empty() && out[0] != '\r' && out[0] != '\n')
            screen.line_end();
        present();
        // The report belongs where the dialogue's last output ended.
        screen_.write_through(screen, out);
        // Keep the model in step with what the screen now shows.
        CommandOutputInterpreter interpreter;
        interpreter.feed(screen, out);
        screen.clear_pending();
        screen_.adopt(screen);
    }

    void echo_answer(std::string_view) override {} // the answer is on the screen already
    void bell() override { ++console().pending.bells; }
    void redraw_all() override { screen_.invalidate(); }

    void finish() override {
        if (!untouched()) screen_.finish(console());
        finished_ = true;
    }

  private:
    // Nothing has been drawn and nothing printed yet: the terminal is as the program found it.
    bool untouched() const {
        if (screen_.drawn()) return false;
        const Console& screen = console();
        for (const auto& r : screen.cells)
            for (auto c : r)
                if (c != 0) return false;
        return screen.row == 1 && screen.col == 1 && !screen.cursor_visible && !screen.fkey_line &&
               !screen.pending.cleared && screen.pending.scrolls == 0 && screen.pending.bells == 0;
    }

    plat::Screen& screen_;
    CommandOutputInterpreter interpreter_;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<OutputSink> make_screen_sink() {
    return std::make_unique<ScreenSink>();
}

} // namespace con
