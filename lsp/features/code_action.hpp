#pragma once

// Quick fixes that append the H2 sections a document of its kind is expected to have but lacks,
// and the one that brings a source overview's dependency snapshot up to date.

#include "core/config/config.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/protocol/results.hpp"
#include "lsp/workspace/doc_kinds.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

class QelLanguageServer;

// The actions for the whole document; the request's range plays no part. `state` is absent
// only when there is none.
std::vector<CodeAction> provide_code_actions_with_state(const std::string& uri,
                                                        std::string_view text, const Config& config,
                                                        const WorkspaceState* state);

// Appends the heading (through the configured label) and the starter body of one section.
void append_section(std::string& buffer, std::string_view title, const Config& config,
                    const std::optional<std::filesystem::path>& path, const WorkspaceState* state,
                    GuidedKind guided_kind, DocKind doc_kind);

CodeAction insert_action(const std::string& uri, std::uint32_t line, std::string title,
                         std::string text);

// textDocument/codeAction
rpc::Reply handle_code_action(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
