#pragma once

// The outline of an authoring document, and the modules and exported symbols of every package,
// in the protocol's flat symbol-information form.

#include "lsp/protocol/results.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

// H2, H3 and H5 headings in line order. The locations carry the placeholder URI "file:///"
// (the handler puts the document's own URI in its place); their ranges count bytes of `text`.
std::vector<SymbolInformation> document_symbols(std::string_view text);

// Modules and exported symbols whose names contain `query` (already in lower case), each name
// once across all packages. Call with the state's read lock held.
std::vector<SymbolInformation> workspace_symbols(std::string_view query,
                                                 const WorkspaceState& state);

// textDocument/documentSymbol
rpc::Reply handle_document_symbol(QelLanguageServer& server, const rpc::Json& params);
// workspace/symbol
rpc::Reply handle_workspace_symbol(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
