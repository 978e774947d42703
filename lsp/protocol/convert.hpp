#pragma once

// Core records become protocol JSON here and nowhere else.

#include "core/diagnostics.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "rpc/json_fwd.hpp"

#include <filesystem>
#include <string_view>

namespace qel::lsp {

// A zero-width range at the diagnostic's line and column (1-based in the record, 0-based in the
// protocol; missing or zero values give 0). The column counts bytes; it is converted to the
// client's encoding with the document text the diagnostic was computed from.
rpc::Json to_lsp_diagnostic(const Diagnostic& diagnostic, std::string_view text,
                            PositionEncoding encoding);

// The same, with the finding's note (a place in the same file, `path`) as its related
// information, at the start of the note's line.
rpc::Json to_lsp_diagnostic(const Diagnostic& diagnostic, std::string_view text,
                            PositionEncoding encoding, const std::filesystem::path& path);

} // namespace qel::lsp
