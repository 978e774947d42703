#pragma once

#include "lsp/position_encoding.hpp"
#include "lsp/state.hpp"
#include "rpc/message.hpp"

#include <filesystem>
#include <string>

namespace qel::lsp {

// The protocol diagnostics of one document: configuration checks for qel.config.toml, the
// authoring checks for authoring documents, nothing otherwise. Called with the read lock held.
rpc::Json validate_document_text(const std::filesystem::path& path, const std::string& text,
                                 const WorkspaceState& state, PositionEncoding encoding);

// "TOML parse error: {}" for text that is not TOML, else the findings of merging it into a
// default configuration.
rpc::Json validate_config_text(const std::filesystem::path& path, const std::string& text,
                               PositionEncoding encoding);

} // namespace qel::lsp
