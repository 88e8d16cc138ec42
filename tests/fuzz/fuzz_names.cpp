// Preparing a typed file name: any bytes end in a full name or a refusal, never in a crash
// or a hang, and a full name keeps the shape that opening relies on.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "save/save_file.hpp"
#include "support/fakes.hpp"

namespace {

bool refusal_allowed(con::RunError e) {
    return e == con::msg::BadFileNameOrNumber || e == con::msg::BadFileMode ||
           e == con::msg::BadFileName || e == con::msg::DeviceUnavailable;
}

bool well_formed(const std::string& full) {
    if (full.empty() || full.front() != '/' || full.size() > PATH_MAX - 1) return false;
    if (full.find('\0') != std::string::npos || full.find("//") != std::string::npos) return false;
    // No "." or ".." part is left for the system to interpret.
    std::string_view rest(full);
    while (!rest.empty()) {
        rest.remove_prefix(1);
        auto part = rest.substr(0, rest.find('/'));
        if (part == "." || part == "..") return false;
        rest.remove_prefix(part.size());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static plat::fake::NameOnlyFiles files;
    static bool installed = [] {
        files.folders['\0'] = {"/", {"home", "player", "saves", "a+b"}};
        plat::Platform p;
        p.files = &files;
        plat::install(p);
        return true;
    }();
    (void)installed;
    std::string_view name(reinterpret_cast<const char*>(data), size);
    auto result = save::prepare_name(name);
    if (auto* e = std::get_if<con::RunError>(&result)) {
        if (!refusal_allowed(*e)) std::abort();
    } else if (!well_formed(std::get<std::string>(result))) {
        std::abort();
    }
    return 0;
}
