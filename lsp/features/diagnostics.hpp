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

} // namespace qel::lsp
