#include "console/ending.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/output.hpp"
#include "platform/keyboard.hpp"
#include "platform/platform.hpp"

namespace con {

namespace {

constexpr std::string_view ModuleName = "TARN    ";

// The pause before the key wait, so that a key still held down when the failure came does
// not answer the wait at once.
constexpr int KeyWaitPauseMs = 200;

// The report's lines: the message, where it happened, and a note on a line of its own.
std::string report_of(RunError e, Where where, std::string_view note) {
    std::string report = "\n";
    report += message_text(e);
    if (key_of(e) < 0x9800) {
        report += message_text(msg::In);
        report += message_text(msg::Module);
        report += ModuleName;
        report += message_text(msg::AtAddress);
        report += address_of(where);
    }
    report += "\n";
    if (!note.empty()) {
        report += note;
        report += "\n";
    }
    return report;
}

} // namespace

void finish_run(const RunEnd& end, Closer close) {
    auto& p = plat::current();
    // The key of what is being reported; 0 for none, the break's during the break.
    std::uint16_t reported = 0;
    if (end.kind == RunEnd::Kind::Failure) {
        reported = key_of(end.failure.error);
        write_report(report_of(end.failure.error, end.failure.where, end.note));
    } else if (end.kind == RunEnd::Kind::Break) {
        p.keyboard->discard_typeahead();
        reported = key_of(msg::Break);
        write_report(message_text(msg::Break));
    }
    if (close) {
        if (std::optional<Failure> f = close()) {
            reported = key_of(f->error);
            write_report(report_of(f->error, f->where, {}));
        }
    }
    if (reported != 0 && reported < 0x9800 && stdin_is_console() && stdout_is_console()) {
        write_report("\n");
        write_report(message_text(msg::HitAnyKey));
        p.clock->sleep_ms(KeyWaitPauseMs);
        p.keyboard->discard_typeahead();
        for (;;) {
            plat::Key k = p.keyboard->next_key();
            if (k.kind != plat::KeyKind::Resized) break;
            redraw_all();
            present();
        }
        write_report("\n");
    }
    stop_console();
    p.process->exit(0);
    std::_Exit(0); // never reached: the platform's exit does not come back
}

} // namespace con
