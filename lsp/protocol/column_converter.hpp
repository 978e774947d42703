#pragma once

// Columns arrive and leave in the client's encoding, while the server counts bytes. Each column
// is converted with the text of the file it belongs to: what `texts` gives for the file (the
// open buffer, else the file on disk); a file without text keeps its columns as they are.
// Columns past the end of their line keep their distance from the end, so nothing moves in
// plain ASCII text even when the file changed since the position was taken.

#include "core/paths.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/protocol/positions.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

// The text of a file as the server sees it; none when there is none to read.
using FileTextSource =
    std::function<std::shared_ptr<const std::string>(const std::filesystem::path&)>;

// Conversions within a known text.
Position to_bytes(std::string_view text, Position position, PositionEncoding encoding);
Position to_client(std::string_view text, Position position, PositionEncoding encoding);
Range to_client(std::string_view text, const Range& range, PositionEncoding encoding);
// The editor's cursor in byte columns. A cursor lies on its line: a column past the end is the
// end.
Position cursor_to_bytes(std::string_view text, Position position, PositionEncoding encoding);

class ColumnConverter {
public:
    ColumnConverter(FileTextSource texts, PositionEncoding encoding)
        : texts_(std::move(texts)), encoding_(encoding) {}

    PositionEncoding encoding() const { return encoding_; }

    // From the client's encoding to byte columns of `file`.
    Position to_bytes(const std::filesystem::path& file, Position position);
    Range to_bytes(const std::filesystem::path& file, const Range& range);
    // From byte columns of `file` to the client's encoding.
    Position to_client(const std::filesystem::path& file, Position position);
    Range to_client(const std::filesystem::path& file, const Range& range);
    // A location the server found, in byte columns of the file its URI names. Its columns lie on
    // character boundaries, so for a UTF-8 client nothing needs reading.
    Location to_client(Location location);

private:
    // Each file is read at most once per converter.
    const std::string* text_of(const std::filesystem::path& file);

    FileTextSource texts_;
    PositionEncoding encoding_;
    std::map<std::filesystem::path, std::shared_ptr<const std::string>, PathLess> cache_;
};

} // namespace qel::lsp
