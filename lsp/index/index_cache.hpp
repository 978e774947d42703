#pragma once

// Package indexes built from parts kept between builds. A keystroke changes one open document;
// the documents read from disk, and what the index takes from each of them, are reused for as
// long as every file-system answer they came from still holds (core/fs_deps.hpp), the package
// and its configuration are the same, and the language registry in force is the same object.
// The result is the index `build_workspace_index_with_state` gives with caches off; the choice
// between the two is made in lsp/index/package_index.hpp only.

#include "core/fs_deps.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "lsp/workspace/state.hpp"

namespace qel::lsp {

// What the index takes from one document.
struct DocOutputs {
    SharedPath path; // the document's, as its spans and its index entries hold it
    std::vector<SourceSpan> spans;
    std::vector<SharedPath> files;    // as the spans of each hold it
    std::vector<Diagnostic> problems; // why an output is left out of the plan
    bool overview = false;
    std::string module_path;
    std::string module_id;
    std::vector<std::string> names;
    // For a document read from disk: the symbols its text documents, with the label overrides of
    // `DiskParts::read`, for the module references.
    std::shared_ptr<const ModuleReferenceIndex> symbols;
};

struct IndexPart {
    DocRef doc;
    std::shared_ptr<const DocOutputs> outputs;
};

// What the index takes from the package's documents as read from disk, in path order. Every
// keystroke's parts share it until the disk changes, so building and comparing parts costs what
// the open documents cost, not what the package does.
struct DiskParts {
    std::vector<IndexPart> docs;
    std::vector<std::size_t> span_offsets; // where each document's spans begin, then their total

    // What the documents were read with: while these answers hold, each file holds the text its
    // part was made from, so the symbols of `DocOutputs` are what reading it again would give.
    struct Read {
        qel::fs::Dependencies answers;
        LabelOverrides overrides;
    };
    std::shared_ptr<const Read> read;
};

// An open document put over the disk ones: in place of the one at `at`, or before it when
// `adds`. A part without a document hides the one at `at` (the open text is no document).
struct OpenPart {
    std::size_t at = 0;
    bool adds = false;
    std::filesystem::path path;
    IndexPart part;
};

// Everything a package index is made of.
struct IndexParts {
    std::shared_ptr<const DiskParts> disk;
    std::vector<OpenPart> open; // in path order
    std::vector<std::filesystem::path> asset_paths;
    std::vector<std::filesystem::path> asset_sources; // the file each asset is copied from
    std::vector<Diagnostic> asset_problems;
    std::filesystem::path package_root;
    std::filesystem::path manifest_path;
};

// Calls `fn(const IndexPart&)` for every document of the parts, in path order.
template <typename Fn> void for_each_part(const IndexParts& parts, Fn&& fn) {
    const std::vector<IndexPart>& disk = parts.disk->docs;
    auto open = parts.open.begin();
    for (std::size_t i = 0; i < disk.size(); ++i) {
        for (; open != parts.open.end() && open->at == i && open->adds; ++open) {
            fn(open->part);
        }
        if (open != parts.open.end() && open->at == i) {
            if (open->part.doc) {
                fn(open->part);
            }
            ++open;
            continue;
        }
        fn(disk[i]);
    }
    for (; open != parts.open.end(); ++open) {
        fn(open->part);
    }
}

// The parts of the package's index for the state's open documents. Called with the read lock.
std::shared_ptr<const IndexParts> index_parts(const Package& package, const WorkspaceState& state);

WorkspaceIndex index_from_parts(const std::shared_ptr<const IndexParts>& parts);

// Turns `index` into `index_from_parts(parts)` in place when only the spans and the parsed form
// of some documents differ (what typing usually changes); otherwise leaves it alone and answers
// false. Called with the write lock.
bool patch_index(WorkspaceIndex& index, const std::shared_ptr<const IndexParts>& parts);

} // namespace qel::lsp
