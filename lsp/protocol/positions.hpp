#pragma once

// The protocol's places: positions, ranges, locations and text edits, with 0-based lines. Inside
// the server a column counts bytes of its line; on the wire it counts in the client's encoding.
// `ColumnConverter` moves a record from one to the other; the records are the same.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;

    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;

    bool operator==(const Range&) const = default;
};

struct Location {
    std::string uri;
    Range range;

    bool operator==(const Location&) const = default;
};

struct TextEdit {
    Range range;
    std::string new_text;

    bool operator==(const TextEdit&) const = default;
};

// Line 0, column 0 to line 0, column 0: where a jump lands when nothing finer is known.
inline constexpr Range zero_range{};

// From column 0 to the end of line `line`.
Range whole_line_range(std::uint32_t line, std::string_view line_text);

// A location in `path`, or none when the path cannot be written as a file URI.
std::optional<Location> location_in(const std::filesystem::path& path, const Range& range);

} // namespace qel::lsp
