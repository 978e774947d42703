#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct DiscoveryResult {
    std::optional<std::vector<std::filesystem::path>> roots;
    std::string error; // the file collection's message when `roots` is absent

    explicit operator bool() const { return roots.has_value(); }
};

// The package roots of a workspace: the directories holding a file named exactly
// "qel.config.toml", sorted component by component, each once. Directories that hold version
// control stores, build outputs or dependency caches are not searched. An explicit root
// (absolute, or relative to `workspace_root`) is taken as the only package, unchecked.
DiscoveryResult discover_package_roots(const std::filesystem::path& workspace_root,
                                       const std::optional<std::filesystem::path>& explicit_root);

} // namespace qel
