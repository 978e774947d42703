#pragma once

#include "core/config/config.hpp"
#include "core/diagnostics.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel::lsp {

// The findings the editor sees for one open authoring document, in the order they were made.
std::vector<Diagnostic> validate_impl_md_text_with_state(const std::filesystem::path& path,
                                                         const std::string& text,
                                                         const Config& config,
                                                         const WorkspaceState* state);

// The index's generation-plan problems about `path` that `out` does not hold yet.
void append_plan_problems(const WorkspaceIndex& index, const std::filesystem::path& path,
                          std::vector<Diagnostic>& out);

} // namespace qel::lsp
