#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "core/markdown/places.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace qel {

// Reports every link (of either kind, outside fenced code) that points at a ".md" file or a
// path with "/" which does not exist relative to the document's directory.
void validate_markdown_links(const std::filesystem::path& doc_path, std::string_view text,
                             RunState& run_state);
// The same, over the document's links found already (`placed_links_outside_fences`).
void validate_markdown_links(const std::filesystem::path& doc_path,
                             const std::vector<PlacedLink>& links, RunState& run_state);

// Checks one module reference (`module` or `module#Symbol`) against the package's index.
// `kind_word` ("link", "wiki link") and `raw` fill the messages; an undocumented symbol is
// reported with `policy`, the other failures are errors. Findings point at `place`, the link's
// place in the document, when it is given.
void validate_package_link_target(const std::filesystem::path& doc_path, std::string_view reference,
                                  std::string_view raw, std::string_view kind_word,
                                  const ModuleReferenceMap& index, DiagnosticPolicy policy,
                                  RunState& run_state,
                                  const std::optional<TextPlace>& place = std::nullopt);

} // namespace qel
