#pragma once

#include "core/diagnostics.hpp"
#include "lsp/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

// The packages of every root of the snapshot, each with its index. Why a package was skipped,
// and each problem of the descriptor and package-manager files read on the way (logged as
// warnings, once per rebuild), are logged and also appended to `problems` when given.
std::vector<PackageState> rebuild_workspace_packages(const WorkspaceState& snapshot,
                                                     std::vector<Diagnostic>* problems = nullptr);

WorkspaceIndex build_workspace_index_with_state(const Package& package,
                                                const WorkspaceState& state);

std::optional<WorkspaceIndex> rebuild_package_index(const WorkspaceState& state,
                                                    const std::filesystem::path& package_root);

// Names a document exports: H5 headings anywhere, and first cells of tables under an exports
// heading. Sorted, without duplicates.
std::vector<std::string> exported_names_from_text(std::string_view text);

} // namespace qel::lsp
