#pragma once

// A package's name, version and dependencies, read with the reader its package manager names.

#include "core/diagnostics.hpp"
#include "core/model.hpp"
#include "core/package/package_metadata.hpp"
#include "core/package_manager/manifest.hpp"

#include <filesystem>
#include <optional>

namespace qel {

// Looks the package's manager up in the registry of the package's own descriptor root. An
// unknown manager is reported against the package root.
std::optional<PackageMetadata> read_package_metadata(const Package& package, RunState& run_state);

// Reads the manifest's metadata file below `root`; a missing file is reported against `root`.
std::optional<PackageMetadata>
read_package_metadata_for_manager(const std::filesystem::path& root,
                                  const PackageManagerManifest& manifest, RunState& run_state);

} // namespace qel
