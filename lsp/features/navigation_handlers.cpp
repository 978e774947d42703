// textDocument/definition and textDocument/references. The open document's text is copied in a
// first lock section; the feature runs in a second one, as a writer may come in between.

#include "lsp/features/navigation.hpp"
#include "lsp/protocol/protocol_positions.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace {

struct CursorRequest {
    std::string text;
    std::filesystem::path path;
    BytePosition position;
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
    BytePosition cursor = byte_position(position, *text, server.position_encoding());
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
        goto_definition(request->text, request->position.line, request->position.column,
                        request->path, shared.state);
    if (!definition) {
        return rpc::Json(nullptr);
    }
    LocationWriter write(shared.state, server.position_encoding());
    if (const Location* single = std::get_if<Location>(&*definition)) {
        return write(*single);
    }
    rpc::Json out = rpc::Json::array();
    for (const Location& location : std::get<std::vector<Location>>(*definition)) {
        out.push_back(write(location));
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
        find_references(request->text, request->position.line, request->position.column,
                        request->path, shared.state);
    if (!references) {
        return rpc::Json(nullptr);
    }
    LocationWriter write(shared.state, server.position_encoding());
    rpc::Json out = rpc::Json::array();
    for (const Location& location : *references) {
        out.push_back(write(location));
    }
    return out;
}

} // namespace qel::lsp
