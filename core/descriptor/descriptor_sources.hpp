#pragma once

// The descriptor sources of a root: the fixed directories below `.qel/`, the sources a project
// adds in `.qel/descriptor-sources.toml` (with local copies recorded in
// `.qel/descriptor-sources.lock`), and the user-global store. Nothing is ever fetched: a source
// that lives elsewhere is usable only through a path that already exists on disk.

#include "core/descriptor/descriptor_origin.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace qel {

// The sources in search order. Every problem with the two files is recorded in the per-thread
// descriptor diagnostics; the entry concerned is left out and the rest still counts.
std::vector<DescriptorSource> descriptor_sources(const std::optional<std::filesystem::path>& root);

// `path` itself when absolute, else below `root`. Deliberately nothing more: a source may live
// anywhere the project says, and its path is shown back to the user as it was written.
std::filesystem::path normalize_descriptor_source_path(const std::filesystem::path& root,
                                                       const std::filesystem::path& path);

} // namespace qel
