#pragma once

#include "core/config/config.hpp"
#include "core/diagnostics.hpp"
#include "core/generation/source_map.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/markdown/label_overrides.hpp"
#include "core/model.hpp"
#include "core/paths.hpp"
#include "core/shared_path.hpp"
#include "rpc/fair_rw_lock.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::lsp {

using PathList = std::vector<std::filesystem::path>;
// Documents as an index lists them: each document's path is held once, however many entries
// name it.
using DocPathList = std::vector<SharedPath>;

// Parsed documents are shared, read-only, between indexes built from the same files.
using DocRef = std::shared_ptr<const ImplDoc>;

struct ModuleReferenceSnapshot;
struct UnsavedDocuments;

// The module reference index computed for one package index (see lsp/module_index.hpp), with
// the registry and section-title overrides it was computed under.
struct ModuleReferenceSlot {
    std::mutex mutex;
    std::shared_ptr<const ModuleReferenceSnapshot> value;
    std::shared_ptr<const void> registry;
    LabelOverrides overrides;
    std::vector<std::filesystem::path> unsaved; // open documents left out, in path order
    // The last answer to which open documents of the index have no file (lsp/index/module_index).
    std::shared_ptr<const UnsavedDocuments> last_unsaved;
};

struct IndexParts;

// The index of one package's authoring documents. Lists keep insertion order, which follows
// the sorted order of the documents.
struct WorkspaceIndex {
    SourceMap source_map;
    std::map<std::filesystem::path, DocRef, PathLess> docs;
    std::map<std::string, DocPathList> exposes;
    std::map<SharedPath, std::vector<std::string>, PathLess> exposed_by_doc;
    std::map<std::string, DocPathList> modules;
    std::map<std::pair<std::string, std::string>, DocPathList> symbols;
    std::set<SharedPath, PathLess> generated_paths;
    // What keeps files out of the plan, each on the document (or the package configuration)
    // it concerns, for validation to report.
    std::vector<Diagnostic> plan_problems;
    // Shared by copies of the index, which hold the same documents.
    std::shared_ptr<ModuleReferenceSlot> module_references =
        std::make_shared<ModuleReferenceSlot>();
    // What a cached build made the index from (lsp/index/index_cache.hpp); none otherwise.
    std::shared_ptr<const IndexParts> parts;
    // Indexes with the same non-zero value hold documents named alike (`named_alike`), in the
    // same order: a memo that depends on the documents' names alone and was kept for one of them
    // serves the others without walking their documents. A patch that only changes the parsed
    // form of documents keeps it (lsp/index/index_cache.hpp).
    std::uint64_t names_version = 0;
};

// A value for `WorkspaceIndex::names_version` that no index has had yet.
std::uint64_t fresh_names_version();

struct PackageState {
    Package package;
    WorkspaceIndex index;
    // The text generation the index was built from; an index built from older texts never
    // replaces it.
    std::uint64_t index_generation = 0;
};

struct OpenFile {
    std::string uri;
    std::filesystem::path path;
    std::string text;
    std::optional<std::string> language; // resolved once, at open, from the path alone
    std::int32_t version = 0;
    // Which text change this text came from (see WorkspaceState::text_generation).
    std::uint64_t generation = 0;
};

// Everything the server knows about the workspace. Reached only through SharedState's lock.
struct WorkspaceState {
    std::vector<std::filesystem::path> roots;
    std::vector<PackageState> packages;
    std::map<std::string, OpenFile> open_files; // by URI text

    // Counts text changes of open documents, in arrival order. A validation remembers the
    // count it saw, so an older validation never overwrites newer diagnostics.
    std::uint64_t text_generation = 0;
    // The text generation the current package list was built from.
    std::uint64_t packages_generation = 0;
    // Counts replacements of the package list. A package refresh puts its index only into the
    // list it was worked out from: the refresh that replaced that list covers its texts.
    std::uint64_t packages_version = 0;

    // What the descriptor, manifest and descriptor-sources files said at the last reindex, each
    // problem on the file it concerns, and the source directories the packages' descriptors
    // were looked for in. Both come with the package list.
    std::vector<Diagnostic> descriptor_problems;
    std::vector<std::filesystem::path> descriptor_source_dirs;

    // Per-path questions. None of them changes the state.
    const PackageState* package_for_path(const std::filesystem::path& path) const;
    const OpenFile* open_file_for_path(const std::filesystem::path& path) const;
    Config effective_config_for_package(const PackageState& package) const;
    std::optional<Config> effective_config_for_path(const std::filesystem::path& path) const;
    std::optional<Package> effective_package_for_path(const std::filesystem::path& path) const;

    PathList find_expose_locations(const std::string& name) const;
    PathList find_module_locations(const std::string& name) const;
    PathList find_symbol_locations(const std::string& module_path, const std::string& name) const;
};

struct SharedState {
    rpc::FairRwLock lock;
    WorkspaceState state;
};

// An open document as a validation needs it: a file URI regenerated from its stored path, its
// text, and the generation of that text.
struct OpenDocument {
    std::string uri;
    std::string text;
    std::uint64_t generation = 0;
};

// Every open document, sorted by URI text byte by byte.
std::vector<OpenDocument> open_documents_for_validation(const WorkspaceState& state);
std::vector<OpenDocument>
open_documents_for_validation_in_package(const WorkspaceState& state,
                                         const std::filesystem::path& package_root);

} // namespace qel::lsp
