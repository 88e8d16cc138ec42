// The tests' temporary folder on Windows: the same TempDir as elsewhere, under the user's
// temporary folder (GetTempPathW), named by the process and a count.
#include "support/temp_dir.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <windows.h>

namespace fs = std::filesystem;

namespace support {

namespace {

std::string make_temp_dir() {
    static std::atomic<unsigned> made{0};
    wchar_t base[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::path(std::wstring(base, n)) /
                     ("veroedit-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(made++));
        if (::CreateDirectoryW(p.c_str(), nullptr)) return p.string();
    }
    throw std::runtime_error("cannot make a temporary folder");
}

} // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::TempDir(InMemory) : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made files read-only; they go all the same.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::touch_all(const std::vector<std::string>& names) const {
    for (const auto& n : names) {
        std::ofstream f(file(n), std::ios::binary);
        if (!f) throw std::runtime_error("cannot create " + file(n));
    }
}

} // namespace support
