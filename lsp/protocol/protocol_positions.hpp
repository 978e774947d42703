#pragma once

// Moving positions between the client's encoding and the byte columns of the core library.

#include "lsp/protocol/position_encoding.hpp"
#include "rpc/message.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

struct BytePosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0; // byte offset into the line
};

// A protocol Position ({line, character}) of `text` as a byte position. Never fails: missing
// or wrong-typed fields raise nlohmann's type errors, which the dispatcher answers as invalid
// params.
BytePosition byte_position(const rpc::Json& position, std::string_view text,
                           PositionEncoding encoding);

// A byte position of `text` as a protocol Position.
rpc::Json protocol_position(std::string_view text, std::uint32_t line, std::uint32_t column,
                            PositionEncoding encoding);

// A range of `text` given in byte columns, as a protocol Range.
rpc::Json protocol_range(std::string_view text, std::uint32_t start_line,
                         std::uint32_t start_column, std::uint32_t end_line,
                         std::uint32_t end_column, PositionEncoding encoding);

} // namespace qel::lsp
