#pragma once

// Package indexes built from parts kept between builds. A keystroke changes one open document;
// the documents read from disk, and what the index takes from each of them, are reused for as
// long as every file-system answer they came from still holds (core/fs_deps.hpp), the package
// and its configuration are the same, and the language registry in force is the same object.
// The result is the index `build_workspace_index_with_state` gives with caches off; the choice
// between the two is made in lsp/index/package_index.hpp only.

#include "lsp/workspace/state.hpp"

namespace qel::lsp {

// What the index takes from one document.
struct DocOutputs {
    std::vector<SourceSpan> spans;
    std::vector<std::filesystem::path> files;
    std::vector<Diagnostic> problems; // why an output is left out of the plan
    bool overview = false;
    std::string module_path;
    std::string module_id;
    std::vector<std::string> names;
};

struct IndexPart {
    DocRef doc;
    std::shared_ptr<const DocOutputs> outputs;
};

// Everything a package index is made of, documents in path order.
struct IndexParts {
    std::vector<IndexPart> docs;
    std::vector<std::filesystem::path> asset_paths;
    std::vector<std::filesystem::path> asset_sources; // the file each asset is copied from
    std::vector<Diagnostic> asset_problems;
    std::filesystem::path package_root;
    std::filesystem::path manifest_path;
};

// The parts of the package's index for the state's open documents. Called with the read lock.
std::shared_ptr<const IndexParts> index_parts(const Package& package, const WorkspaceState& state);

WorkspaceIndex index_from_parts(const std::shared_ptr<const IndexParts>& parts);

// Turns `index` into `index_from_parts(parts)` in place when only the spans and the parsed form
// of some documents differ (what typing usually changes); otherwise leaves it alone and answers
// false. Called with the write lock.
bool patch_index(WorkspaceIndex& index, const std::shared_ptr<const IndexParts>& parts);

} // namespace qel::lsp
