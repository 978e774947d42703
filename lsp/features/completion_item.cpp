/*
 * Turns a completion record into the JSON object the editor receives: label and kind are written
 * every time, an optional field only when it holds a value, and enums as their protocol numbers.
 */
#include "lsp/features/completion_item.hpp"

namespace qel::lsp {

rpc::Json completion_item_json(const CompletionItem& item) {
    rpc::Json out = rpc::Json::object();
    out["label"] = item.label;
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

} // namespace qel::lsp
