#pragma once

#include "core/config/config.hpp"

#include <filesystem>
#include <string>

namespace qel {

// One served package: a directory with a `qel.config.toml`.
struct Package {
    std::filesystem::path root; // the directory of its `qel.config.toml`
    Config config;
    std::string package_manager; // id or alias in the package-manager registry

    bool operator==(const Package&) const = default;
};

inline std::filesystem::path source_markdown_root(const Package& package) {
    return package.root / package.config.roots.source_md;
}

inline std::filesystem::path test_markdown_root(const Package& package) {
    return package.root / package.config.roots.test_md;
}

} // namespace qel
