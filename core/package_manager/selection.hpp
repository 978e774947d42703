#pragma once

// Which package manager a package root belongs to, judged by the metadata files and lock files
// the manifests of its descriptor sources name.

#include "core/package_manager/manifest.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace qel {

// One manager per distinct metadata file found below `root`, best first: most lock files, then
// smallest id. Loads the manifests of `root`'s own descriptor sources.
std::vector<PackageManagerManifest> package_managers_for_root(const std::filesystem::path& root);

// The best of `package_managers_for_root(root)`, or none when no metadata file is recognised.
std::optional<PackageManagerManifest> detect_package_manager(const std::filesystem::path& root);

} // namespace qel
