#pragma once

// The package-manager registry: every manifest found below `package-managers` in the
// descriptor sources of a root, one winner per id, and the keys (ids and aliases) that reach
// each manifest. Built from the same sources, by the same rules, as the language registry.

#include "core/descriptor/descriptor_loading.hpp"
#include "core/descriptor/descriptor_origin.hpp"
#include "core/package_manager/manifest.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

struct PackageManagerRegistry {
    std::unordered_map<std::string, PackageManagerManifest> manifests;
    std::unordered_map<std::string, DescriptorOrigin> origins;
    // Key (an id or an alias) -> manager id.
    KeyMap aliases;

    // The manifest for an id or alias: the key goes through `aliases` first.
    const PackageManagerManifest* find_package_manager(const std::string& key) const;
    std::optional<PackageManagerManifest> package_manager_for_id(const std::string& key) const;

    // Chooses one of several managers whose metadata file is the same `metadata_path`: most
    // lock files first, then the manager a `package.json` declares, then "npm" among Node
    // managers, then the smallest id. None only for an empty list.
    std::optional<PackageManagerManifest>
    select_active_package_manager(const std::filesystem::path& root,
                                  const std::filesystem::path& metadata_path,
                                  const std::vector<PackageManagerManifest>& candidates) const;
};

// Loads every manifest of the root's sources. Never fails: problems are recorded in the
// per-thread descriptor diagnostics and the file or key concerned is skipped.
PackageManagerRegistry
load_package_manager_registry(const std::optional<std::filesystem::path>& root);

// The registry of this thread's current descriptor root, loaded at most once per root frame.
std::shared_ptr<const PackageManagerRegistry> shared_package_manager_registry();

// A copy of `shared_package_manager_registry()`.
PackageManagerRegistry package_manager_registry();

struct DescriptorRegistry;

// A warning on each manifest whose `lang` names no language of `languages`. A language whose
// descriptor was rejected is left out: that descriptor's own findings say what is wrong.
std::vector<Diagnostic> manifest_language_problems(const PackageManagerRegistry& managers,
                                                   const DescriptorRegistry& languages);

// The manifest for an id or alias in the registry of the current descriptor root.
std::optional<PackageManagerManifest> package_manager_for_id(const std::string& key);

} // namespace qel
