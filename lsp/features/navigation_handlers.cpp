// textDocument/definition and textDocument/references. The open document's text is copied in a
// first lock section; the feature runs in a second one, as a writer may come in between.

#include "lsp/features/navigation.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/protocol/column_converter.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/workspace/file_texts.hpp"

namespace qel::lsp {

namespace {

// The open document under the cursor; none when it is not open or its URI names no local file.
std::optional<OpenDocumentRequest> cursor_request(QelLanguageServer& server,
                                                  const rpc::Json& json) {
    auto params = decode_params<TextDocumentPositionParams>(json);
    std::optional<OpenDocumentRequest> request =
        open_document_request(server, params.text_document.uri, params.position);
    // Both handlers dereference `request->path` without testing it, so a request without a local
    // path has to stop here and be answered with null.
    if (!request || !request->path) {
        return std::nullopt;
    }
    return request;
}

} // namespace

rpc::Reply handle_definition(QelLanguageServer& server, const rpc::Json& params) {
    std::optional<OpenDocumentRequest> request = cursor_request(server, params);
    if (!request) {
        return rpc::Json(nullptr);
    }
    SharedState& shared = *server.shared_state();
    // The guard stays held until the reply is built, because both the feature and the column
    // converter read `shared.state`. The lock taken inside `cursor_request` was released when that
    // call returned, so the two sections don't nest.
    rpc::ReadGuard guard(shared.lock);
    std::optional<Definition> definition =
        goto_definition(request->text, request->cursor.line, request->cursor.character,
                        *request->path, shared.state);
    if (!definition) {
        return rpc::Json(nullptr);
    }
    // The feature returns byte columns. A target may lie in another file than the request's, so
    // `request->text` can't serve for converting its range; the converter works from the state
    // instead.
    ColumnConverter columns = column_converter(shared.state, server.position_encoding());
    // A lone location goes out as an object and several as an array. Only a table cell exposed by
    // two or more documents gives the array form.
    if (const Location* single = std::get_if<Location>(&*definition)) {
        return to_json(columns.to_client(*single));
    }
    rpc::Json out = rpc::Json::array();
    for (const Location& location : std::get<std::vector<Location>>(*definition)) {
        out.push_back(to_json(columns.to_client(location)));
    }
    return out;
}

rpc::Reply handle_references(QelLanguageServer& server, const rpc::Json& params) {
    std::optional<OpenDocumentRequest> request = cursor_request(server, params);
    if (!request) {
        return rpc::Json(nullptr);
    }
    SharedState& shared = *server.shared_state();
    rpc::ReadGuard guard(shared.lock);
    std::optional<std::vector<Location>> references =
        find_references(request->text, request->cursor.line, request->cursor.character,
                        *request->path, shared.state);
    if (!references) {
        return rpc::Json(nullptr);
    }
    ColumnConverter columns = column_converter(shared.state, server.position_encoding());
    // Unlike a definition, one reference still goes out as an array of one. "Nothing found"
    // arrives as an empty optional and has already been answered with null.
    rpc::Json out = rpc::Json::array();
    for (const Location& location : *references) {
        out.push_back(to_json(columns.to_client(location)));
    }
    return out;
}

} // namespace qel::lsp
