/*
 * Makes a test's folder with mkdtemp, fills it on request and removes it at the end. The
 * constructors keep the unique path in path_ or throw, so the other methods can rely on a folder
 * that was made.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace support {

namespace {

std::string make_temp_dir(const std::string& base) {
    // mkdtemp replaces the X's in place, hence the local copy; an empty result tells the
    // constructors that it failed.
    std::string templ = base + "/veroedit-test-XXXXXX";
    if (!::mkdtemp(templ.data())) return {};
    return templ;
}

std::string default_base() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

TempDir::TempDir() : path_(make_temp_dir(default_base())) {
    if (path_.empty()) throw std::runtime_error("mkdtemp failed");
}

TempDir::TempDir(InMemory) : path_(make_temp_dir("/dev/shm")) {
    if (path_.empty()) path_ = make_temp_dir(default_base());
    if (path_.empty()) throw std::runtime_error("mkdtemp failed");
}

void TempDir::touch_all(const std::vector<std::string>& names) const {
    int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error("cannot open " + path_);
    for (const auto& n : names) {
        // Names are resolved against the open folder, not the whole path each time. Without
        // O_TRUNC, an existing file keeps its bytes.
        int fd = ::openat(dir, n.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            ::close(dir);
            throw std::runtime_error("cannot create " + file(n));
        }
        ::close(fd);
    }
    ::close(dir);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away; give them back so everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second check a link's target outside the
        // folder would have its permissions changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

} // namespace support
