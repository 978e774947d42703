/*
 * Writes positions, and the records built from them, as nested protocol objects, each level
 * calling the overload for the one below. Columns are copied without conversion, because no text
 * or encoding is at hand here; a record bound for the client must have been converted before.
 */
#include "lsp/protocol/to_json.hpp"

namespace qel::lsp {

rpc::Json to_json(const Position& position) {
    rpc::Json out = rpc::Json::object();
    // Room for exactly the two keys set below, so adding them does not reallocate; a new key
    // should raise the number.
    out.get_ref<rpc::Json::object_t&>().reserve(2);
    out["line"] = position.line;
    out["character"] = position.character;
    return out;
}

rpc::Json to_json(const Range& range) {
    rpc::Json out = rpc::Json::object();
    out.get_ref<rpc::Json::object_t&>().reserve(2);
    out["start"] = to_json(range.start);
    out["end"] = to_json(range.end);
    return out;
}

rpc::Json to_json(const Location& location) {
    rpc::Json out = rpc::Json::object();
    out.get_ref<rpc::Json::object_t&>().reserve(2);
    out["uri"] = location.uri;
    out["range"] = to_json(location.range);
    return out;
}

rpc::Json to_json(const TextEdit& edit) {
    rpc::Json out = rpc::Json::object();
    out["range"] = to_json(edit.range);
    out["newText"] = edit.new_text;
    return out;
}

rpc::Json to_json(const BridgeTextDocumentEdits& document) {
    rpc::Json out = rpc::Json::object();
    out["uri"] = document.uri;
    out["edits"] = to_json(document.edits);
    return out;
}

} // namespace qel::lsp
