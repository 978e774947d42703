#pragma once

// Places in authoring documents that the editor features point at. Ranges count bytes, like
// the rest of the library; they become the client's columns only when written out, with the
// text of the file they lie in.

#include "core/paths.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/message.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

struct ByteRange {
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;

    bool operator==(const ByteRange&) const = default;
};

// Line 0, column 0 to line 0, column 0: where a jump lands when nothing finer is known.
inline constexpr ByteRange zero_range{};

// From column 0 to the end of line `line`.
ByteRange whole_line_range(std::uint32_t line, std::string_view line_text);

struct Location {
    std::string uri;
    std::filesystem::path path; // the file `uri` names, whose text the range counts in
    ByteRange range;

    bool operator==(const Location&) const = default;
};

// A location in `path`, or none when the path cannot be written as a file URI.
std::optional<Location> location_in(const std::filesystem::path& path, const ByteRange& range);

// The open document's text when the path is open in the editor, else the file read as UTF-8;
// none when it cannot be read.
std::optional<std::string> text_for_path(const std::filesystem::path& path,
                                         const WorkspaceState& state);

// Writes locations as protocol Locations, converting columns with the text of each target file
// (its open buffer, else the file on disk; a file that cannot be read keeps the byte numbers).
// Each file is read at most once per writer. Call with the state's read lock held.
class LocationWriter {
public:
    LocationWriter(const WorkspaceState& state, PositionEncoding encoding)
        : state_(state), encoding_(encoding) {}

    rpc::Json operator()(const Location& location);

private:
    const std::optional<std::string>& text_of(const std::filesystem::path& path);

    const WorkspaceState& state_;
    PositionEncoding encoding_;
    std::map<std::filesystem::path, std::optional<std::string>, PathLess> texts_;
};

} // namespace qel::lsp
