#pragma once

// Go-to-definition and find-references over wiki links, Markdown links, table cells and shared
// definitions. The feature functions take and return byte columns; the handlers convert from and
// to the client's position encoding.

#include "lsp/protocol/positions.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace qel::lsp {

// One location, or several (the protocol's scalar and array forms).
using Definition = std::variant<Location, std::vector<Location>>;

// Where the link or table cell under the cursor leads. Call with the state's read lock held.
std::optional<Definition> goto_definition(std::string_view text, std::uint32_t line,
                                          std::uint32_t character,
                                          const std::filesystem::path& path,
                                          const WorkspaceState& state);

// The lines of the package's other documents that link to this document's module, or to the
// symbol under the cursor. Never an empty list. Call with the state's read lock held.
std::optional<std::vector<Location>> find_references(std::string_view text, std::uint32_t line,
                                                     std::uint32_t character,
                                                     const std::filesystem::path& path,
                                                     const WorkspaceState& state);

// textDocument/definition
rpc::Reply handle_definition(QelLanguageServer& server, const rpc::Json& params);
// textDocument/references
rpc::Reply handle_references(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
