#pragma once

#include "lsp/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

// The packages of every root of the snapshot, each with its index.
std::vector<PackageState> rebuild_workspace_packages(const WorkspaceState& snapshot);

WorkspaceIndex build_workspace_index_with_state(const Package& package,
                                                const WorkspaceState& state);

std::optional<WorkspaceIndex> rebuild_package_index(const WorkspaceState& state,
                                                    const std::filesystem::path& package_root);

// Names a document exports: H5 headings anywhere, and first cells of tables under an exports
// heading. Sorted, without duplicates.
std::vector<std::string> exported_names_from_text(std::string_view text);

} // namespace qel::lsp
