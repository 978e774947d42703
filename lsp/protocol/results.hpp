#pragma once

// The records the server answers with, beside the places of positions.hpp and the parameter
// records that are also results (BridgeTextDocumentEdits). `to_json.hpp` writes them.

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

} // namespace qel::lsp
