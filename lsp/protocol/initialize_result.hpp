#pragma once

#include "lsp/protocol/position_encoding.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

inline constexpr const char* server_name = "qel-lsp";
inline constexpr const char* server_version = "0.4.0alpha";

// The command identifiers of workspace/executeCommand, in the order they are announced.
inline constexpr const char* bridge_commands[] = {
    "qel.resolveGeneratedPosition",
    "qel.remapGeneratedLocations",
    "qel.remapGeneratedRange",
    "qel.remapGeneratedTextEdits",
    "qel.remapGeneratedTextDocumentEdits",
    "qel.resolvedLanguages",
};

// The whole initialize result: capabilities and server identity. `positionEncoding` is
// announced only when the client agreed to UTF-8.
rpc::Json initialize_result(PositionEncoding encoding);

} // namespace qel::lsp
