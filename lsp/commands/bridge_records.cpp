/*
 * Encodes one document's edits as an object with `uri` and `edits`; no edits give an empty array
 * rather than null, because the array is created up front.
 */
#include "lsp/commands/bridge_records.hpp"

#include "lsp/protocol/to_json.hpp"

namespace qel::lsp::bridge {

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
