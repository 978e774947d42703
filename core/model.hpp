#pragma once

#include "core/config/config.hpp"

#include <filesystem>
#include <string>

namespace qel {

// One served package: the directory of its qel.config.toml, its configuration, and the id (or
// an alias) of its package manager.
struct Package {
    std::filesystem::path root;
    Config config;
    std::string package_manager;
};

inline std::filesystem::path source_markdown_root(const Package& package) {
    return package.root / package.config.roots.source_md;
}

inline std::filesystem::path test_markdown_root(const Package& package) {
    return package.root / package.config.roots.test_md;
}

} // namespace qel
