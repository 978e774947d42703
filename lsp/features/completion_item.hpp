#pragma once

// The completion record the editor receives, with only the fields this server fills.

#include "rpc/message.hpp"

#include <optional>
#include <string>

namespace qel::lsp {

// The protocol's numbers.
enum class CompletionItemKind {
    Function = 3,
    Field = 5,
    Module = 9,
    Keyword = 14,
    Snippet = 15,
    EnumMember = 20,
};

enum class InsertTextFormat { PlainText = 1, Snippet = 2 };

struct CompletionItem {
    std::string label;
    CompletionItemKind kind = CompletionItemKind::Keyword;
    std::optional<std::string> detail;
    std::optional<std::string> sort_text;
    std::optional<std::string> insert_text;
    std::optional<InsertTextFormat> insert_text_format;
    std::optional<bool> preselect;

    bool operator==(const CompletionItem&) const = default;
};

// Absent fields are left out.
rpc::Json completion_item_json(const CompletionItem& item);

} // namespace qel::lsp
