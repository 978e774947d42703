#pragma once

// Which files of a package may be authoring documents at all, before any language is looked at.

#include "core/model.hpp"

#include <filesystem>

namespace qel {

// The extension is exactly "md" (".md" files without a stem do not count).
bool has_md_extension(const std::filesystem::path& path);

// A Markdown file below a "templates" directory of the package's source Markdown root: such
// files are material for generators and never authoring documents. Only the part of the path
// below that root counts, so a workspace kept under some `templates` directory loses nothing.
bool is_template_asset_markdown(const Package& package, const std::filesystem::path& path);

// A ".md" file under the package's source or test Markdown root that is neither excluded by the
// package's `excludes` nor a template asset.
bool is_authoring_doc_candidate_path(const Package& package, const std::filesystem::path& path);

// A candidate the package serves: every test document and overview, and a source document only
// when its language can be found and the package has not switched that language's adapter off.
// Reads source documents from disk.
bool is_discoverable_authoring_doc_path(const Package& package, const std::filesystem::path& path);

} // namespace qel
