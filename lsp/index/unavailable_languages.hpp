#pragma once

// While a language descriptor is rejected, the documents that need its language say so once,
// instead of failing block by block and link by link for a cause that lies elsewhere.

#include "core/diagnostics.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel::lsp {

// One error per rejected descriptor the document depends on: the suffix in the document's own
// name, a label on one of its code fences, or the `lang` of its package's manager names a
// language that only that rejected descriptor claims. Empty when it depends on none.
std::vector<Diagnostic> unavailable_language_findings(const std::filesystem::path& path,
                                                      const std::string& text,
                                                      const WorkspaceState& state);

} // namespace qel::lsp
