#include <cstdio>

#include "app/arguments.hpp"
#include "app/dialogue.hpp"
#include "console/output.hpp"
#include "platform/backend.hpp"
#include "platform/platform.hpp"
#include "save/save_file.hpp"

int main(int argc, char** argv) {
    // Plain C streams: iostreams would cost every start their set-up.
    if (auto end = app::handle_arguments({argv + 1, argv + argc})) {
        std::fwrite(end->out.data(), 1, end->out.size(), stdout);
        std::fwrite(end->err.data(), 1, end->err.size(), stderr);
        return end->status;
    }
    plat::claim_standard_streams();
    plat::install(plat::real_platform());
    plat::install_signal_handlers();
    plat::use_locale_charset();
    // The run's whole state, owned here: the console's and the save data's.
    con::Session console;
    save::Session save;
    app::run();
}
