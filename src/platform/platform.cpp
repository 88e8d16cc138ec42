#include "platform/platform.hpp"

namespace plat {

namespace {
Platform Installed;
}

Platform& current() {
    return Installed;
}
void install(const Platform& p) {
    Installed = p;
}

} // namespace plat
