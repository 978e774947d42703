#pragma once

#include "core/diagnostics.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel::lsp {

// The findings of one document, lines and columns in bytes counted from 1: configuration checks
// for qel.config.toml, the authoring checks for authoring documents (or, while a descriptor
// they need is rejected, one finding that says so), the problems the last reindex found in a
// descriptor, manifest or descriptor-sources file, nothing otherwise. The command-line check
// prints these directly; the server converts them below.
std::vector<Diagnostic> document_text_diagnostics(const std::filesystem::path& path,
                                                  const std::string& text,
                                                  const WorkspaceState& state);

// The authoring checks of a document `resolve_authoring_doc` has already found to be one, with
// the configuration it gave: what `document_text_diagnostics` answers for it.
std::vector<Diagnostic> authoring_document_diagnostics(const std::filesystem::path& path,
                                                       const std::string& text,
                                                       const WorkspaceState& state,
                                                       const Config& config);

// The problems the last reindex recorded against this descriptor, manifest or sources file. They
// come from the file on disk: the registries read descriptors from disk only.
std::vector<Diagnostic> descriptor_file_diagnostics(const std::filesystem::path& path,
                                                    const WorkspaceState& state);

// "TOML parse error: {}" for text that is not TOML, else the findings of merging it into a
// default configuration.
std::vector<Diagnostic> config_text_diagnostics(const std::filesystem::path& path,
                                                const std::string& text);

// The protocol diagnostics of one document: configuration checks for qel.config.toml, the
// authoring checks for authoring documents, nothing otherwise. Called with the read lock held.
rpc::Json validate_document_text(const std::filesystem::path& path, const std::string& text,
                                 const WorkspaceState& state, PositionEncoding encoding);

// `config_text_diagnostics` as protocol diagnostics.
rpc::Json validate_config_text(const std::filesystem::path& path, const std::string& text,
                               PositionEncoding encoding);

} // namespace qel::lsp
