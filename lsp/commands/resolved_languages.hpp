#pragma once

// The languages each package knows, for editor extensions that set up per-language features.

#include "lsp/workspace/state.hpp"
#include "rpc/message.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qel::lsp::bridge {

struct ResolvedLanguageInfo {
    std::string id;
    std::vector<std::string> aliases;
    std::vector<std::string> match_suffixes;
    std::string primary_ext;
    std::optional<std::string> vscode_id;
    std::string package_root; // display text of the root (invalid UTF-8 replaced)

    bool operator==(const ResolvedLanguageInfo&) const = default;
};

// Every package's languages, by package root and then id (as bytes), each pair once.
std::vector<ResolvedLanguageInfo> resolved_languages(const WorkspaceState& state);

rpc::Json to_json(const ResolvedLanguageInfo& info);

} // namespace qel::lsp::bridge
