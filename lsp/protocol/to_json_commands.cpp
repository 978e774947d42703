/*
 * Writes a language record with snake_case keys, and with a missing `vscode_id` as an explicit
 * null, so all six keys are present.
 */
#include "lsp/protocol/to_json.hpp"

namespace qel::lsp {

rpc::Json to_json(const ResolvedLanguageInfo& info) {
    rpc::Json out = rpc::Json::object();
    out["id"] = info.id;
    out["aliases"] = info.aliases;
    out["match_suffixes"] = info.match_suffixes;
    out["primary_ext"] = info.primary_ext;
    out["vscode_id"] = info.vscode_id ? rpc::Json(*info.vscode_id) : rpc::Json(nullptr);
    out["package_root"] = info.package_root;
    return out;
}

} // namespace qel::lsp
