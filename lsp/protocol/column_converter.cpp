/*
 * Converts positions between the client's column encoding and byte columns, line by line. The free
 * functions work on a given text; `ColumnConverter` finds the text for a file, keeps it, and
 * passes the work on to them. Line numbers are never changed, only columns.
 */
#include "lsp/protocol/column_converter.hpp"

#include "rpc/uri.hpp"

#include <cstdint>

namespace qel::lsp {

namespace {

// Sums are made in 64 bits and clamped here, so a huge column from a client ends at the maximum
// instead of wrapping round to a small one.
std::uint32_t saturate(std::uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

} // namespace

Position to_bytes(std::string_view text, Position position, PositionEncoding encoding) {
    std::string_view line = line_of(text, position.line);
    std::uint32_t line_width = character_for_byte_offset(line, line.size(), encoding);
    // Past the end, the excess is carried over one for one. The line `éab` has 4 bytes and 3
    // UTF-16 units, so client column 5 becomes 4 + (5 - 3) = 6.
    if (position.character >= line_width) {
        return {position.line,
                saturate(std::uint64_t{line.size()} + (position.character - line_width))};
    }
    std::size_t column = byte_offset_for_character(line, position.character, encoding);
    return {position.line, static_cast<std::uint32_t>(column)};
}

Position to_client(std::string_view text, Position position, PositionEncoding encoding) {
    std::string_view line = line_of(text, position.line);
    // The reverse of `to_bytes`: on the same line `éab`, byte column 6 becomes 3 + (6 - 4) = 5.
    if (position.character >= line.size()) {
        std::uint32_t line_width = character_for_byte_offset(line, line.size(), encoding);
        return {position.line,
                saturate(std::uint64_t{line_width} + (position.character - line.size()))};
    }
    return {position.line, character_for_byte_offset(line, position.character, encoding)};
}

Range to_client(std::string_view text, const Range& range, PositionEncoding encoding) {
    return {to_client(text, range.start, encoding), to_client(text, range.end, encoding)};
}

// Unlike `to_bytes`, adds no excess for a column past the end of the line.
Position cursor_to_bytes(std::string_view text, Position position, PositionEncoding encoding) {
    std::string_view line = line_of(text, position.line);
    std::size_t column = byte_offset_for_character(line, position.character, encoding);
    return {position.line, static_cast<std::uint32_t>(column)};
}

// A null answer is kept as well, so a file without text is not asked for again. The pointer stays
// valid as long as the converter, which erases no entry.
const std::string* ColumnConverter::text_of(const std::filesystem::path& file) {
    auto it = cache_.find(file);
    if (it == cache_.end()) {
        it = cache_.emplace(file, texts_(file)).first;
    }
    return it->second.get();
}

Position ColumnConverter::to_bytes(const std::filesystem::path& file, Position position) {
    const std::string* text = text_of(file);
    // The `lsp::` is needed because the member functions of the same name hide the free ones.
    return text == nullptr ? position : lsp::to_bytes(*text, position, encoding_);
}

Range ColumnConverter::to_bytes(const std::filesystem::path& file, const Range& range) {
    return {to_bytes(file, range.start), to_bytes(file, range.end)};
}

Position ColumnConverter::to_client(const std::filesystem::path& file, Position position) {
    const std::string* text = text_of(file);
    return text == nullptr ? position : lsp::to_client(*text, position, encoding_);
}

Range ColumnConverter::to_client(const std::filesystem::path& file, const Range& range) {
    return {to_client(file, range.start), to_client(file, range.end)};
}

Location ColumnConverter::to_client(Location location) {
    if (encoding_ == PositionEncoding::Utf8) {
        return location;
    }
    // A URI that names no file path leaves the range as it is.
    if (std::optional<std::filesystem::path> file = rpc::uri_to_path(location.uri)) {
        location.range = to_client(*file, location.range);
    }
    return location;
}

} // namespace qel::lsp
