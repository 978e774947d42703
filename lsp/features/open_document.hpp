#pragma once

// The common start of a request on an open document: the document's text, copied under the
// state's read lock, its local path and the cursor in byte columns. Documents that are not open
// are never read from disk; their requests answer null.

#include "lsp/protocol/params.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/protocol/positions.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qel::lsp {

class QelLanguageServer;

struct OpenDocumentRequest {
    std::string uri;
    std::string text;
    std::optional<std::filesystem::path> path; // none when the URI names no local file
    Position cursor;                           // byte columns; 0:0 when the request has none
};

// The open document `uri` with the cursor moved into byte columns of its text, or none when
// it is not open. Call with the state's read lock held: for features that run in the same lock
// section.
std::optional<OpenDocumentRequest> find_open_document(const WorkspaceState& state,
                                                      PositionEncoding encoding,
                                                      const std::string& uri,
                                                      const Position& client_cursor = {});

// The same, taking the read lock for the look-up only: a feature that needs the state takes it
// again, and may see a newer state with the text copied here.
std::optional<OpenDocumentRequest> open_document_request(QelLanguageServer& server,
                                                         const std::string& uri,
                                                         const Position& client_cursor = {});

} // namespace qel::lsp
