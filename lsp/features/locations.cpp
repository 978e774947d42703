/*
 * Builds the locations sent to the editor, from a path and a byte range to protocol JSON.
 * location_in pairs the range with the file's URI, and LocationWriter converts the columns to the
 * client's encoding, reading the target's text when that needs it.
 */
#include "lsp/features/locations.hpp"

#include "core/fs.hpp"
#include "lsp/protocol/convert.hpp"
#include "lsp/protocol/protocol_positions.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <limits>

namespace qel::lsp {

ByteRange whole_line_range(std::uint32_t line, std::string_view line_text) {
    constexpr std::size_t cap = std::numeric_limits<std::uint32_t>::max();
    auto length = static_cast<std::uint32_t>(std::min(line_text.size(), cap));
    return {line, 0, line, length};
}

std::optional<Location> location_in(const std::filesystem::path& path, const ByteRange& range) {
    std::optional<std::string> uri = rpc::path_to_uri(path);
    if (!uri) {
        return std::nullopt;
    }
    return Location{std::move(*uri), path, range};
}

std::optional<std::string> text_for_path(const std::filesystem::path& path,
                                         const WorkspaceState& state) {
    // An open buffer wins over the file on disk, so ranges fit what the editor shows.
    if (const OpenFile* open = state.open_file_for_path(path)) {
        return open->text;
    }
    return qel::fs::read_text(path).text;
}

const std::optional<std::string>& LocationWriter::text_of(const std::filesystem::path& path) {
    auto it = texts_.find(path);
    if (it == texts_.end()) {
        // A failed read is stored too, so an unreadable file is tried once per writer.
        it = texts_.emplace(path, text_for_path(path, state_)).first;
    }
    return it->second;
}

rpc::Json LocationWriter::operator()(const Location& location) {
    const ByteRange& r = location.range;
    rpc::Json out = rpc::Json::object();
    out["uri"] = location.uri;
    // Byte columns are already UTF-8 columns; only other encodings need the target's text.
    const std::optional<std::string>* text =
        encoding_ == PositionEncoding::Utf8 ? nullptr : &text_of(location.path);
    // Without a readable text the byte columns go out unconverted.
    if (text != nullptr && text->has_value()) {
        out["range"] = protocol_range(**text, r.start_line, r.start_column, r.end_line,
                                      r.end_column, encoding_);
    } else {
        out["range"] = range_json(r.start_line, r.start_column, r.end_line, r.end_column);
    }
    return out;
}

} // namespace qel::lsp
