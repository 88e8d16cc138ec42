#include "app/dialogue.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"

int main() {
    plat::claim_standard_streams();
    plat::install(plat::real_platform());
    plat::install_signal_handlers();
    app::run();
}
