#include <iostream>

#include "app/arguments.hpp"
#include "app/dialogue.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"

int main(int argc, char** argv) {
    if (auto status = app::handle_arguments({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    plat::claim_standard_streams();
    plat::install(plat::real_platform());
    plat::install_signal_handlers();
    app::run();
}
