#pragma once

// The section lists offered per kind of document, and the document skeletons that completion
// offers everywhere outside headings and wiki links.

#include "core/config/config.hpp"
#include "lsp/protocol/results.hpp"
#include "lsp/workspace/doc_kinds.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

struct SectionEntry {
    std::string_view label; // the lower-case canonical title
    std::string_view description;
};

// The H2 sections of a kind of document, in the order they are written; without a kind, the
// list that suits a document of unknown kind.
const std::vector<SectionEntry>& section_entries(std::optional<GuidedKind> kind);

// How a new code block of this document is written: "```" with the fence label of the
// document's language, if any, and the language's line-comment prefix, if it has one.
struct CodeBlockStyle {
    std::string opener;
    std::optional<std::string> comment_prefix;
};
CodeBlockStyle code_block_style(const std::optional<std::filesystem::path>& path,
                                const WorkspaceState* state);

// The six skeleton snippets, in their fixed order.
std::vector<CompletionItem>
document_template_completions(const std::optional<std::filesystem::path>& path,
                              const Config& config, const WorkspaceState* state,
                              std::optional<GuidedKind> guided);

} // namespace qel::lsp
