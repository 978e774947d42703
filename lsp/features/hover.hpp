#pragma once

// Hover help on the structure of an authoring document: H2 sections, H5 shared definitions,
// and the purpose of a module named in a table row.

#include "core/markdown/label_overrides.hpp"
#include "lsp/protocol/results.hpp"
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

// `line` and `character` are 0-based; `character` is a byte offset into the line.
std::optional<Hover> provide_hover(std::string_view text, std::uint32_t line,
                                   std::uint32_t character, const std::filesystem::path& path,
                                   const WorkspaceState& state);

// The fixed explanation of an H2 section title (exact, case-sensitive), if it has one: the
// text of the canonical section the checks read the title as, with the package's labels and,
// for the implementation aliases, the kind of document.
std::optional<std::string> section_hover_text(std::string_view title,
                                              const LabelOverrides& overrides = {},
                                              bool is_test = false);

// The purpose of the module `word` names under `source_root`: the first of `suffixes` that
// names an existing file decides. Names that climb out of the root are not looked up.
std::optional<Hover> module_purpose_hover(const std::string& word,
                                          const std::filesystem::path& source_root,
                                          const std::vector<std::string>& suffixes,
                                          const LabelOverrides& label_overrides);

// textDocument/hover
rpc::Reply handle_hover(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
