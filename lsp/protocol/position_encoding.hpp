#pragma once

// Editors count columns in UTF-16 code units unless they agree to UTF-8; the core library counts
// bytes. Conversion happens here, at the protocol boundary, and nowhere else.

#include "rpc/json_fwd.hpp"

#include <cstdint>
#include <string_view>

namespace qel::lsp {

enum class PositionEncoding { Utf16, Utf8 };

// "utf-8" when the client offers it in general.positionEncodings, else UTF-16.
PositionEncoding negotiate_position_encoding(const rpc::Json& initialize_params);

// The byte offset in `line` of a protocol column. A column inside a surrogate pair or a
// multi-byte character is clamped to the character's start; one past the end, to the end.
std::size_t byte_offset_for_character(std::string_view line, std::uint32_t character,
                                      PositionEncoding encoding);

// The protocol column of a byte offset in `line`, clamped the same way.
std::uint32_t character_for_byte_offset(std::string_view line, std::size_t offset,
                                        PositionEncoding encoding);

// The text of 0-based line `line` of `text` (without its line break); empty past the end.
std::string_view line_of(std::string_view text, std::uint32_t line);

} // namespace qel::lsp
