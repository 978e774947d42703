/*
 * Maps columns between byte offsets in a UTF-8 line and the unit the client counts in. The
 * negotiated encoding picks the path: UTF-8 columns are byte offsets and need only clamping, while
 * UTF-16 columns are found by walking the line from its start, one character at a time. Both walks
 * take their steps from the same sizing helper, so the two directions agree on malformed input
 * too. A caller first cuts out the single line that the column belongs to.
 */
#include "lsp/protocol/position_encoding.hpp"

#include "core/text.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

namespace {

// Length in bytes of the UTF-8 sequence starting with `lead`, and how many UTF-16 units it
// takes. Malformed bytes count as one byte and one unit, so nothing can fail.
void char_size(std::string_view line, std::size_t pos, std::size_t& bytes, std::size_t& units) {
    // `pos` must be below `line.size()`; the loops in both callers ensure it.
    unsigned char lead = static_cast<unsigned char>(line[pos]);
    std::size_t len = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 1;
    // A sequence cut off by the end of the line counts as one malformed byte, which also keeps the
    // loop below inside the line.
    if (pos + len > line.size()) {
        len = 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((static_cast<unsigned char>(line[pos + i]) & 0xC0) != 0x80) {
            len = 1;
            break;
        }
    }
    bytes = len;
    // Four-byte sequences stand for code points above U+FFFF, which UTF-16 writes as a surrogate
    // pair.
    units = len == 4 ? 2 : 1;
}

} // namespace

PositionEncoding negotiate_position_encoding(const rpc::Json& params) {
    if (!params.is_object()) {
        return PositionEncoding::Utf16;
    }
    auto caps = params.find("capabilities");
    if (caps == params.end() || !caps->is_object()) {
        return PositionEncoding::Utf16;
    }
    auto general = caps->find("general");
    if (general == caps->end() || !general->is_object()) {
        return PositionEncoding::Utf16;
    }
    auto encodings = general->find("positionEncodings");
    if (encodings == general->end() || !encodings->is_array()) {
        return PositionEncoding::Utf16;
    }
    // The client's order of preference is not weighed: "utf-8" anywhere in the list wins. The
    // string test comes first because `get` would throw on another type.
    for (const auto& e : *encodings) {
        if (e.is_string() && e.get<std::string>() == "utf-8") {
            return PositionEncoding::Utf8;
        }
    }
    return PositionEncoding::Utf16;
}

std::size_t byte_offset_for_character(std::string_view line, std::uint32_t character,
                                      PositionEncoding encoding) {
    if (encoding == PositionEncoding::Utf8) {
        return clamp_to_char_boundary(line, character);
    }
    std::size_t pos = 0;
    std::size_t units = 0;
    while (pos < line.size()) {
        std::size_t bytes = 0;
        std::size_t width = 0;
        char_size(line, pos, bytes, width);
        // With 'a', U+1F600, 'b' in the line, column 2 gives 1 + 2 > 2 at the second character, so
        // the result is its first byte, 1. Column 3 steps over it and gives byte 5.
        if (units + width > character) {
            break; // the column is at this character, or inside its surrogate pair
        }
        units += width;
        pos += bytes;
    }
    return pos;
}

std::uint32_t character_for_byte_offset(std::string_view line, std::size_t offset,
                                        PositionEncoding encoding) {
    offset = clamp_to_char_boundary(line, offset);
    if (encoding == PositionEncoding::Utf8) {
        return static_cast<std::uint32_t>(offset);
    }
    std::size_t pos = 0;
    std::uint32_t units = 0;
    while (pos < offset) {
        std::size_t bytes = 0;
        std::size_t width = 0;
        char_size(line, pos, bytes, width);
        // A sequence that reaches past the offset is not counted, so the column stays at its
        // start.
        if (pos + bytes > offset) {
            break;
        }
        units += static_cast<std::uint32_t>(width);
        pos += bytes;
    }
    return units;
}

// The result is a view into `text`, so it must not outlive it. Each call scans from the start of
// the text.
std::string_view line_of(std::string_view text, std::uint32_t line) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            return {};
        }
        start = nl + 1;
    }
    std::size_t end = text.find('\n', start);
    std::string_view out =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Lines are split at '\n' alone, so a CRLF break leaves its '\r' here; it must not count as a
    // column.
    if (!out.empty() && out.back() == '\r') {
        out.remove_suffix(1);
    }
    return out;
}

} // namespace qel::lsp
