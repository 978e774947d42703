#pragma once

#include "core/diagnostics.hpp"
#include "core/generation/assets.hpp"
#include "core/generation/generated_file.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::lsp {

// What the descriptor, manifest and descriptor-sources files said while the packages were
// rebuilt, each problem once, and the source directories the packages' descriptors come from
// (sorted, each once).
struct DescriptorFileReport {
    std::vector<Diagnostic> problems;
    std::vector<std::filesystem::path> source_dirs;
};

// The packages of every root of the snapshot, each with its index. Why a package was skipped,
// and each problem of the descriptor and package-manager files read on the way (logged as
// warnings, once per rebuild), are logged and also appended to `problems` when given. The
// descriptor files' problems and directories also go to `descriptors` when given.
std::vector<PackageState> rebuild_workspace_packages(const WorkspaceState& snapshot,
                                                     std::vector<Diagnostic>* problems = nullptr,
                                                     DescriptorFileReport* descriptors = nullptr);

// The package's documents on disk with its open documents put over them, by path.
std::map<std::filesystem::path, DocRef, PathLess> package_documents(const Package& package,
                                                                    const WorkspaceState& state);

// The package's whole generation plan, from its documents in path order: what the index is
// built from, and what `qel-lsp generate` writes. Planning problems go to `run_state`.
GenerationPlan
package_generation_plan(const Package& package,
                        const std::map<std::filesystem::path, DocRef, PathLess>& documents,
                        RunState& run_state);
GenerationPlan package_generation_plan(const Package& package, const WorkspaceState& state,
                                       RunState& run_state);

// What the open documents of the package do to the documents read from disk, in order: each
// path with its parsed open document (newest text wins), or with none when the open document is
// not an authoring document and the path leaves the index.
std::vector<std::pair<std::filesystem::path, DocRef>>
open_document_overlays(const Package& package, const WorkspaceState& state);

// Applies `open_document_overlays` to documents by path.
void overlay_open_documents(const Package& package, const WorkspaceState& state,
                            std::map<std::filesystem::path, DocRef, PathLess>& by_path);

// Files one indexed document (by its path, shared by every entry) under its module path and id,
// and the names it exports: both of the two below, which fill disjoint fields of the index.
void add_to_index(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                  const std::string& module_id, const std::vector<std::string>& names);
// The (module path, name) pairs of the names it exports (`symbols`).
void add_symbols(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                 const std::vector<std::string>& names);
// What it exposes: its module keys and its names (`modules`, `exposes`, `exposed_by_doc`).
void add_exposures(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                   const std::string& module_id, const std::vector<std::string>& names);

// `exported_names_from_text` of the document's text after its title line.
std::vector<std::string> exported_names_of_doc(const ImplDoc& doc);

// Tells generation which Markdown files below the source root are documents, not assets.
SourceDocProbe source_doc_probe(const Package& package);

// Names a document exports: H5 headings anywhere, and first cells of tables under an exports
// heading. Sorted, without duplicates.
std::vector<std::string> exported_names_from_text(std::string_view text);

} // namespace qel::lsp
