#pragma once

// Records become protocol JSON here and nowhere else: one `to_json` per record, keys in the
// order the protocol lists them.

#include "lsp/protocol/params.hpp"
#include "lsp/protocol/positions.hpp"
#include "lsp/protocol/results.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

rpc::Json to_json(const Position& position);
rpc::Json to_json(const Range& range);
rpc::Json to_json(const Location& location);
rpc::Json to_json(const TextEdit& edit);
rpc::Json to_json(const BridgeTextDocumentEdits& document);
rpc::Json to_json(const ResolvedLanguageInfo& info);
rpc::Json to_json(const CompletionItem& item);
rpc::Json to_json(const Hover& hover);
rpc::Json to_json(const SymbolInformation& symbol);
// The edit's column in the client's encoding.
rpc::Json to_json(const CodeAction& action);

// A value, or null when there is none.
template <typename T> rpc::Json to_json(const std::optional<T>& value) {
    return value ? to_json(*value) : rpc::Json(nullptr);
}

// A list of records, in order.
template <typename T> rpc::Json to_json(const std::vector<T>& values) {
    rpc::Json out = rpc::Json::array();
    out.get_ref<rpc::Json::array_t&>().reserve(values.size());
    for (const T& value : values) {
        out.push_back(to_json(value));
    }
    return out;
}

} // namespace qel::lsp
