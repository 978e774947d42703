// textDocument/definition and textDocument/references. The open document's text is copied in a
// first lock section; the feature runs in a second one, as a writer may come in between.

#include "lsp/features/navigation.hpp"
#include "lsp/protocol/column_converter.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/workspace/file_texts.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace {

struct CursorRequest {
    std::string text;
    std::filesystem::path path;
    Position position;
};

// The open document and the cursor in byte columns; none when the document is not open or its
// URI names no local file.
std::optional<CursorRequest> cursor_request(QelLanguageServer& server, const rpc::Json& params) {
    std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const rpc::Json& position = params.at("position");
    std::optional<std::string> text;
    std::optional<std::filesystem::path> path;
    {
        SharedState& shared = *server.shared_state();
        rpc::ReadGuard guard(shared.lock);
        auto it = shared.state.open_files.find(uri);
        if (it != shared.state.open_files.end()) {
            text = it->second.text;
        }
        path = rpc::uri_to_path(uri);
    }
    if (!text || !path) {
        return std::nullopt;
    }
    Position cursor = cursor_to_bytes(
        *text,
        {position.at("line").get<std::uint32_t>(), position.at("character").get<std::uint32_t>()},
        server.position_encoding());
    return CursorRequest{std::move(*text), std::move(*path), cursor};
}

} // namespace

rpc::Reply handle_definition(QelLanguageServer& server, const rpc::Json& params) {
    std::optional<CursorRequest> request = cursor_request(server, params);
    if (!request) {
        return rpc::Json(nullptr);
    }
    SharedState& shared = *server.shared_state();
    rpc::ReadGuard guard(shared.lock);
    std::optional<Definition> definition =
        goto_definition(request->text, request->position.line, request->position.character,
                        request->path, shared.state);
    if (!definition) {
        return rpc::Json(nullptr);
    }
    ColumnConverter columns = column_converter(shared.state, server.position_encoding());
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
    std::optional<CursorRequest> request = cursor_request(server, params);
    if (!request) {
        return rpc::Json(nullptr);
    }
    SharedState& shared = *server.shared_state();
    rpc::ReadGuard guard(shared.lock);
    std::optional<std::vector<Location>> references =
        find_references(request->text, request->position.line, request->position.character,
                        request->path, shared.state);
    if (!references) {
        return rpc::Json(nullptr);
    }
    ColumnConverter columns = column_converter(shared.state, server.position_encoding());
    rpc::Json out = rpc::Json::array();
    for (const Location& location : *references) {
        out.push_back(to_json(columns.to_client(location)));
    }
    return out;
}

} // namespace qel::lsp
