#pragma once

// Readers for metadata files with a real syntax: package.json (and vcpkg.json), TOML
// manifests, pyproject.toml and pubspec.yaml. Problems are reported as errors against the
// metadata file, and the reader then gives none.

#include "core/diagnostics.hpp"
#include "core/package/package_metadata.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// `name` and `version` must be strings; `dependencies` and `devDependencies` give the maps.
std::optional<PackageMetadata> read_node_metadata(const std::filesystem::path& metadata_path,
                                                  RunState& run_state);

// `name` and `version` come from the table reached through `table_path` (e.g. {"package"});
// the dependency maps from the top-level `dependencies` and `dev-dependencies` tables.
std::optional<PackageMetadata> read_toml_metadata(const std::filesystem::path& metadata_path,
                                                  const std::vector<std::string>& table_path,
                                                  RunState& run_state);

// `[project]` name and version; requirement strings of `project.dependencies` and
// `project.optional-dependencies.dev`.
std::optional<PackageMetadata> read_python_metadata(const std::filesystem::path& metadata_path,
                                                    RunState& run_state);

// Name and version default to the directory name and "0.1.0"; an unreadable file gives none
// without a diagnostic.
std::optional<PackageMetadata> read_pubspec_metadata(const std::filesystem::path& metadata_path,
                                                     RunState& run_state);

} // namespace qel
