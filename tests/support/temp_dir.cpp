/*
 * Gives a test its own directory with a unique name and deletes the tree when the object goes
 * away. The constructor fixes the root path, and the write and mkdir helpers resolve relative
 * paths against it.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qel::testing {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so templ holds the real name afterwards.
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Resolving symlinks in the temp path lets tests compare it with canonical paths.
    path_ = std::filesystem::canonical(templ);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may drop permissions; give them back so the tree can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code pec;
        // permissions follows symlinks, so changing a link could alter a file outside the tree.
        if (!it->is_symlink(pec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, pec);
        }
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative,
                                     std::string_view content) const {
    std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full;
}

std::filesystem::path TempDir::mkdir(const std::filesystem::path& relative) const {
    std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full);
    return full;
}

} // namespace qel::testing
