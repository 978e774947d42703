#pragma once

// The per-path questions that depend on language descriptors. Each runs with the descriptor
// root of its path in scope.

#include "core/config/config.hpp"
#include "lsp/state.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qel::lsp {

std::optional<std::string> resolve_active_language_impl(const std::filesystem::path& path,
                                                        const std::string* text,
                                                        const WorkspaceState* state);

// The package's effective configuration when the path is an authoring document of a package.
std::optional<Config> resolve_authoring_doc(const std::filesystem::path& path,
                                            const WorkspaceState& state);

bool is_workspace_authoring_doc_candidate_path(const WorkspaceState& state,
                                               const std::filesystem::path& path);

bool path_requires_workspace_refresh(const WorkspaceState& state,
                                     const std::filesystem::path& path);

} // namespace qel::lsp
