#pragma once

// The per-path questions that depend on language descriptors. Each runs with the descriptor
// root of its path in scope. All are called with the state's read lock held (or with no state).

#include "core/config/config.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::lsp {

std::optional<std::filesystem::path> descriptor_root_for_path(const std::filesystem::path& path,
                                                              const WorkspaceState* state);

std::optional<std::string> resolve_active_language_impl(const std::filesystem::path& path,
                                                        const std::string* text,
                                                        const WorkspaceState* state);

// The same for a path of `package`, the package with its effective configuration, worked out
// once by a caller asking about several of its paths.
std::optional<std::string> active_language_in(const Package* package,
                                              const std::filesystem::path& path,
                                              const std::string* text, const WorkspaceState* state);

std::optional<std::string> resolve_source_doc_language(const Package& package,
                                                       const std::filesystem::path& path,
                                                       const std::string* text);

std::optional<std::string> resolve_test_doc_language(const Package& package,
                                                     const std::filesystem::path& path,
                                                     const std::string* text,
                                                     const WorkspaceState* state);

// The package's effective configuration when the path is an authoring document of a package.
std::optional<Config> resolve_authoring_doc(const std::filesystem::path& path,
                                            const WorkspaceState& state);

// Whether the path is an authoring document of `package`, the package holding it with its
// effective configuration (as `WorkspaceState::effective_package_for_path` gives it).
bool is_authoring_doc_in(const Package& package, const std::filesystem::path& path,
                         const WorkspaceState& state);

std::optional<std::string> matched_markdown_suffix_for_path(const std::filesystem::path& path,
                                                            const std::string& language);
std::vector<std::string> resolve_markdown_suffixes(const std::filesystem::path& path,
                                                   const WorkspaceState* state);
std::vector<std::string> resolve_fence_labels_for_path(const std::filesystem::path& path,
                                                       const WorkspaceState* state);

bool is_workspace_authoring_doc_candidate_path(const WorkspaceState& state,
                                               const std::filesystem::path& path);

// Whether a change of the file at `path` (saved, created, deleted) needs a workspace refresh:
// settings files, every file that leads to descriptors or lies in a descriptor directory, and
// authoring documents.
bool path_requires_workspace_refresh(const WorkspaceState& state,
                                     const std::filesystem::path& path);

// Whether the file leads to descriptors or holds them, wherever it lies: a
// `.qel/descriptor-sources.toml` or `.qel/descriptor-sources.lock`, anything below a
// `.qel/descriptors` directory, anything below `languages` or `package-managers` of a source
// directory that the last reindex read descriptors from, and any file a recorded descriptor
// problem is about.
bool is_descriptor_file_path(const WorkspaceState& state, const std::filesystem::path& path);

} // namespace qel::lsp
