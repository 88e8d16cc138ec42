// Preparing a typed name for the file system: the refusals, the drive's folder in front of a
// relative name, "." and ".." taken out.
#include <optional>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "save/save_file_state.hpp"

namespace save {

namespace {

using detail::ascii_upper;
using detail::is_separator;
constexpr std::string_view RefusedCharacters = "\"+,:;<=>[]|*?";

// Device words take the first four characters before a colon in the fifth.
std::optional<con::RunError> device_refusal(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return std::nullopt;
    std::string word;
    for (char c : name.substr(0, 4)) word += ascii_upper(c);
    for (std::string_view w : {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3"})
        if (word == w) return con::msg::BadFileMode;
    if (word == "PIPE") return con::msg::DeviceUnavailable;
    return std::nullopt;
}

} // namespace

std::variant<std::string, con::RunError> prepare_name(std::string_view name) {
    if (name.empty()) return con::msg::BadFileNameOrNumber;
    if (auto refusal = device_refusal(name)) return *refusal;
    std::optional<char> drive;
    if (name.size() >= 2 && name[1] == ':') {
        drive = name[0];
        name.remove_prefix(2);
    }

    // The system's own names for the folder are taken as they are: they are not held to the
    // rules for typed names.
    plat::FolderName folder;
    if (name.empty() || !is_separator(name.front())) {
        if (!detail::files().current_folder(drive, folder).ok()) return con::msg::DeviceUnavailable;
    } else if (!detail::files().root_of(drive, folder.root).ok()) {
        return con::msg::DeviceUnavailable;
    }
    std::vector<std::string>& parts = folder.parts;

    std::string part;
    auto end_part = [&]() -> bool {
        std::string p = std::move(part);
        part.clear();
        if (p.empty() || p == ".") return true;
        if (p == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            return true;
        }
        if (p.front() == '.') return false;
        if (p.find('.') != p.rfind('.')) return false;
        parts.push_back(plat::cp437_to_text(p));
        return true;
    };
    for (char c : name) {
        if (is_separator(c)) {
            if (!end_part()) return con::msg::BadFileName;
            continue;
        }
        auto code = static_cast<unsigned char>(c);
        if (code < 32 || RefusedCharacters.find(c) != std::string_view::npos)
            return con::msg::BadFileName;
        part += c;
    }
    if (!end_part()) return con::msg::BadFileName;

    const char separator = detail::files().separator();
    std::string full = folder.root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) full += separator;
        full += parts[i];
    }
    // A name that ends in a separator names a folder: keep that for the system to judge.
    if (!parts.empty() && !name.empty() && is_separator(name.back())) full += separator;
    if (full.size() > detail::files().longest_name()) return con::msg::BadFileName;
    return full;
}

} // namespace save
