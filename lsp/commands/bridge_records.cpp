#include "lsp/commands/bridge_records.hpp"

#include "lsp/protocol/convert.hpp"

namespace qel::lsp::bridge {

rpc::Json to_json(const Position& position) {
    return position_json(position.line, position.character);
}

rpc::Json to_json(const Range& range) {
    return range_json(range.start.line, range.start.character, range.end.line, range.end.character);
}

rpc::Json to_json(const Location& location) {
    rpc::Json out = rpc::Json::object();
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
    rpc::Json edits = rpc::Json::array();
    for (const TextEdit& edit : document.edits) {
        edits.push_back(to_json(edit));
    }
    rpc::Json out = rpc::Json::object();
    out["uri"] = document.uri;
    out["edits"] = std::move(edits);
    return out;
}

} // namespace qel::lsp::bridge
