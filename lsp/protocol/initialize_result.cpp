/*
 * Answers initialize by building one JSON object with the capabilities and the server's identity.
 * Only the position encoding and the command names vary between calls; the rest is fixed, so a
 * capability listed here needs a handler behind it.
 */
#include "lsp/protocol/initialize_result.hpp"

#include "rpc/message.hpp"

namespace qel::lsp {

rpc::Json initialize_result(PositionEncoding encoding, const std::vector<std::string>& commands) {
    using rpc::Json;
    Json capabilities = Json::object();
    // A client that finds no positionEncoding assumes UTF-16, the protocol's default.
    if (encoding == PositionEncoding::Utf8) {
        capabilities["positionEncoding"] = "utf-8";
    }
    // Incremental: a keystroke sends the edit, not the whole document again.
    capabilities["textDocumentSync"] = {
        {"openClose", true}, {"change", 2}, {"save", {{"includeText", true}}}};
    capabilities["hoverProvider"] = true;
    // With resolveProvider false, clients send no follow-up request for an item, so each must be
    // complete when first listed.
    capabilities["completionProvider"] = {{"resolveProvider", false},
                                          {"triggerCharacters", {"#", "|", "`", "["}}};
    capabilities["definitionProvider"] = true;
    capabilities["referencesProvider"] = true;
    capabilities["documentSymbolProvider"] = true;
    capabilities["workspaceSymbolProvider"] = true;
    capabilities["codeActionProvider"] = true;
    capabilities["executeCommandProvider"] = {{"commands", commands}};

    Json result = Json::object();
    result["capabilities"] = std::move(capabilities);
    result["serverInfo"] = {{"name", server_name}, {"version", server_version}};
    return result;
}

} // namespace qel::lsp
