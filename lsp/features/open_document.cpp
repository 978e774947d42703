/*
 * Turns a URI and a client cursor into a self-contained request by looking the document up among
 * the open files, with one entry point for callers that already hold the read lock and one that
 * takes it just for the look-up.
 */
#include "lsp/features/open_document.hpp"

#include "lsp/protocol/column_converter.hpp"
#include "lsp/server/server.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

std::optional<OpenDocumentRequest> find_open_document(const WorkspaceState& state,
                                                      PositionEncoding encoding,
                                                      const std::string& uri,
                                                      const Position& client_cursor) {
    // Looked up by the URI text exactly as the editor opened it.
    auto it = state.open_files.find(uri);
    if (it == state.open_files.end()) {
        return std::nullopt;
    }
    // Only a reference here, valid while the lock is held; the request below stores its own copy.
    // The cursor is converted against this same text, so the two agree even if the document
    // changes later.
    const std::string& text = it->second.text;
    return OpenDocumentRequest{uri, text, rpc::uri_to_path(uri),
                               cursor_to_bytes(text, client_cursor, encoding)};
}

std::optional<OpenDocumentRequest> open_document_request(QelLanguageServer& server,
                                                         const std::string& uri,
                                                         const Position& client_cursor) {
    SharedState& shared = *server.shared_state();
    rpc::ReadGuard guard(shared.lock);
    return find_open_document(shared.state, server.position_encoding(), uri, client_cursor);
}

} // namespace qel::lsp
