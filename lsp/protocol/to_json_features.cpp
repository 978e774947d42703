/*
 * Writes the answers of the completion, hover, symbol and code action features as protocol JSON.
 * Nested places and edits go through the `to_json` overloads for positions, and optional fields
 * that are unset get no key at all, not a null.
 */
#include "lsp/protocol/to_json.hpp"

namespace qel::lsp {

rpc::Json to_json(const CompletionItem& item) {
    rpc::Json out = rpc::Json::object();
    out["label"] = item.label;
    // The enumerators hold the protocol's own numbers, so the cast is the whole mapping;
    // renumbering them would change what the client sees.
    out["kind"] = static_cast<int>(item.kind);
    if (item.detail) {
        out["detail"] = *item.detail;
    }
    if (item.sort_text) {
        out["sortText"] = *item.sort_text;
    }
    if (item.insert_text) {
        out["insertText"] = *item.insert_text;
    }
    if (item.insert_text_format) {
        out["insertTextFormat"] = static_cast<int>(*item.insert_text_format);
    }
    if (item.preselect) {
        out["preselect"] = *item.preselect;
    }
    return out;
}

rpc::Json to_json(const Hover& hover) {
    rpc::Json contents = rpc::Json::object();
    contents["kind"] = "markdown";
    contents["value"] = hover.markdown;
    rpc::Json out = rpc::Json::object();
    out["contents"] = std::move(contents);
    return out;
}

rpc::Json to_json(const SymbolInformation& symbol) {
    rpc::Json out = rpc::Json::object();
    // Searches give hundreds of these: the keys' room is made once.
    out.get_ref<rpc::Json::object_t&>().reserve(4);
    out["name"] = symbol.name;
    out["kind"] = static_cast<int>(symbol.kind);
    out["location"] = to_json(symbol.location);
    if (symbol.container_name) {
        out["containerName"] = *symbol.container_name;
    }
    return out;
}

// The edit's range is written as it stands, so its columns must already be in the client's
// encoding.
rpc::Json to_json(const CodeAction& action) {
    rpc::Json changes = rpc::Json::object();
    // `changes` maps a URI to a list of edits, so even a single edit needs the array around it.
    changes[action.uri] = rpc::Json::array({to_json(action.edit)});
    rpc::Json out = rpc::Json::object();
    out["title"] = action.title;
    out["kind"] = action.kind;
    // The inner pair of a string and a value makes nlohmann build an object with one key here, not
    // an array.
    out["edit"] = {{"changes", std::move(changes)}};
    return out;
}

} // namespace qel::lsp
