/*
 * Translates whole positions by finding the line in the text and converting the column within it.
 * The text must be the one the position refers to, since the bytes before the column decide the
 * result.
 */
#include "lsp/protocol/protocol_positions.hpp"

#include "lsp/protocol/convert.hpp"

namespace qel::lsp {

BytePosition byte_position(const rpc::Json& position, std::string_view text,
                           PositionEncoding encoding) {
    std::uint32_t line = position.at("line").get<std::uint32_t>();
    std::uint32_t character = position.at("character").get<std::uint32_t>();
    // A line past the end of the text is seen as empty, so its column becomes 0 while the line
    // number is returned unchanged.
    std::size_t column = byte_offset_for_character(line_of(text, line), character, encoding);
    return {line, static_cast<std::uint32_t>(column)};
}

rpc::Json protocol_position(std::string_view text, std::uint32_t line, std::uint32_t column,
                            PositionEncoding encoding) {
    return position_json(line, character_for_byte_offset(line_of(text, line), column, encoding));
}

rpc::Json protocol_range(std::string_view text, std::uint32_t start_line,
                         std::uint32_t start_column, std::uint32_t end_line,
                         std::uint32_t end_column, PositionEncoding encoding) {
    rpc::Json r = rpc::Json::object();
    // Each end is converted against its own line, so a range may span lines.
    r["start"] = protocol_position(text, start_line, start_column, encoding);
    r["end"] = protocol_position(text, end_line, end_column, encoding);
    return r;
}

} // namespace qel::lsp
