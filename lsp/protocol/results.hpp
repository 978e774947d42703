#pragma once

// The records the server answers with, beside the places of positions.hpp and the parameter
// records that are also results (BridgeTextDocumentEdits). `to_json.hpp` writes them.

#include "lsp/protocol/positions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::lsp {

// One language a package knows, for editor extensions that set up per-language features.
struct ResolvedLanguageInfo {
    std::string id;
    std::vector<std::string> aliases;
    std::vector<std::string> match_suffixes;
    std::string primary_ext;
    std::optional<std::string> vscode_id;
    std::string package_root; // display text of the root (invalid UTF-8 replaced)

    bool operator==(const ResolvedLanguageInfo&) const = default;
};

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

// A completion item with only the fields this server fills; absent fields are left out.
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

// Hover content is always Markdown and carries no range.
struct Hover {
    std::string markdown;
};

// The protocol's numbers for the kinds used here.
enum class SymbolKind { Module = 2, Namespace = 3, Field = 8, Function = 12 };

// The protocol's flat symbol-information form.
struct SymbolInformation {
    std::string name;
    SymbolKind kind = SymbolKind::Namespace;
    Location location;
    std::optional<std::string> container_name;

    bool operator==(const SymbolInformation&) const = default;
};

// A quick fix that edits the one document `uri`: the text in `edit.range` becomes
// `edit.new_text` (an insertion when the range is empty).
struct CodeAction {
    std::string title;
    std::string kind;
    std::string uri;
    TextEdit edit;
};

} // namespace qel::lsp
