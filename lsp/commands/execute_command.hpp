#pragma once

// workspace/executeCommand: the six qel.* commands through which an editor extension carries
// reports on generated files back to their authoring documents, and asks for the languages of
// each package.

#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

class QelLanguageServer;

inline constexpr const char* resolve_generated_position_command = "qel.resolveGeneratedPosition";
inline constexpr const char* remap_generated_locations_command = "qel.remapGeneratedLocations";
inline constexpr const char* remap_generated_range_command = "qel.remapGeneratedRange";
inline constexpr const char* remap_generated_text_edits_command = "qel.remapGeneratedTextEdits";
inline constexpr const char* remap_generated_text_document_edits_command =
    "qel.remapGeneratedTextDocumentEdits";
inline constexpr const char* resolved_languages_command = "qel.resolvedLanguages";

// Runs one command on `state`. `repeated_keys` are the keys the request's params named twice
// (paths relative to the params). Every failure is an invalid-params error.
rpc::Reply execute_command(const WorkspaceState& state, PositionEncoding encoding,
                           const rpc::Json& params, const rpc::RepeatedKeys& repeated_keys);

// The request handler: the whole command runs under the read lock, so it sees one state.
rpc::Reply handle_execute_command(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
