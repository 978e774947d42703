#pragma once

// `.qel/manifest.toml`: the last file of every generation plan. It records each document's
// hash and the hashes of what was generated from it, so a later run can tell what is stale.
// The layout is fixed and written by hand rather than by a TOML writer.

#include "core/generation/generated_file.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

// The path's components joined with "/", invalid UTF-8 replaced.
std::string toml_path(const std::filesystem::path& path);

// The manifest text for documents `docs` and the files planned from them so far.
std::string manifest_text(const std::filesystem::path& package_root,
                          const std::vector<ImplDoc>& docs,
                          const std::vector<GeneratedFile>& files);

// The manifest as a planned file: `<package root>/.qel/manifest.toml`, with no source.
GeneratedFile plan_manifest(const Package& package, const std::vector<ImplDoc>& docs,
                            const std::vector<GeneratedFile>& files);

} // namespace qel
