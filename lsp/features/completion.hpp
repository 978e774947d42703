#pragma once

// Completion of document structure: section headings for the kind of document, the managed
// headings of a package source overview, shared definitions, wiki-link targets, table
// columns, code-fence languages and document skeletons. Everything follows from the text of
// the cursor line up to the cursor.

#include "core/config/config.hpp"
#include "lsp/protocol/results.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::lsp {

class QelLanguageServer;

// `line` is 0-based and `character` a byte offset into it. `config` is the configuration the
// caller picked; the path's effective configuration, when there is one, takes its place.
std::vector<CompletionItem> provide_completions(std::string_view text, std::uint32_t line,
                                                std::uint32_t character,
                                                const std::optional<std::filesystem::path>& path,
                                                const Config& config, const WorkspaceState* state);

// Fence labels of every known language, the document's own preferred first.
std::vector<CompletionItem>
code_block_language_completions(const std::optional<std::filesystem::path>& path,
                                const Config& config, const WorkspaceState* state);

// textDocument/completion: a plain list of items, or null for a document that is not open.
rpc::Reply handle_completion(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
