#pragma once

#include "core/diagnostics.hpp"
#include "core/package/package_metadata.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace qel {

// Reads the metadata file with the reader a package-manager manifest names in its
// `metadata_reader` ("node-package-json", "cargo-toml", ...). A name no reader answers to
// falls back to the generic reader on `root`.
std::optional<PackageMetadata> read_metadata_with_reader(std::string_view reader_name,
                                                         const std::filesystem::path& root,
                                                         const std::filesystem::path& metadata_path,
                                                         RunState& run_state);

} // namespace qel
