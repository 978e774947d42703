#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "core/markdown/places.hpp"
#include "core/model.hpp"

#include <string_view>
#include <vector>

namespace qel {

// With `markdown_links` on: indexes the package's documents, then checks this document's links
// against the link policy and its module references against the index.
void validate_link_policy_text(const Package& package, const std::vector<ImplDoc>& docs,
                               const ImplDoc& doc, std::string_view text, RunState& run_state);

// Links of the wrong kind for the package's policy, and Markdown links naming a module.
void validate_link_policy_for_doc_text(const Package& package, const ImplDoc& doc,
                                       std::string_view text, const ModuleReferenceMap& index,
                                       RunState& run_state);
// The same, over the document's links found already (`placed_links_outside_fences`).
void validate_link_policy_for_doc_text(const Package& package, const ImplDoc& doc,
                                       const std::vector<PlacedLink>& links,
                                       const ModuleReferenceMap& index, RunState& run_state);

// With `markdown_links` on: checks the wiki links of every document, read from disk.
void validate_wiki_link_targets(const Package& package, const std::vector<ImplDoc>& docs,
                                RunState& run_state);

// Wiki links whose target does not name a module, or a symbol that module documents.
void validate_wiki_link_targets_for_doc_text(const Package& package, const ImplDoc& doc,
                                             std::string_view text, const ModuleReferenceMap& index,
                                             RunState& run_state);
// The same, over the document's links found already.
void validate_wiki_link_targets_for_doc_text(const Package& package, const ImplDoc& doc,
                                             const std::vector<PlacedLink>& links,
                                             const ModuleReferenceMap& index, RunState& run_state);

} // namespace qel
