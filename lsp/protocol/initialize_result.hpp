#pragma once

#include "lsp/protocol/position_encoding.hpp"
#include "rpc/json_fwd.hpp"

#include <string>
#include <vector>

namespace qel::lsp {

inline constexpr const char* server_name = "qel-lsp";
inline constexpr const char* server_version = "0.4.0alpha";

// The whole initialize result: capabilities and server identity. `positionEncoding` is
// announced only when the client agreed to UTF-8; `commands` are the executeCommand names.
rpc::Json initialize_result(PositionEncoding encoding, const std::vector<std::string>& commands);

} // namespace qel::lsp
