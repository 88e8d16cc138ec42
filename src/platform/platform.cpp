#include "platform/platform.hpp"

namespace plat {

namespace {
// The platform in use: the module's whole state (install sets it).
Platform installed_platform;
} // namespace

Platform& current() {
    return installed_platform;
}
void install(const Platform& p) {
    installed_platform = p;
}

} // namespace plat
