// The parts of TempDir that the standard library does alike on every system; making and
// removing the folder are each system's own (temp_dir.cpp, tests/windows/temp_dir.cpp).
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace support {

void TempDir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream f(file(name), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + file(name));
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(std::string_view name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file(name), ec));
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace support
