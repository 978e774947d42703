#pragma once

// Bridge positions arrive and leave in the editor's column encoding, while the source map works
// on lines and carries columns over as bytes. Each column is converted with the text of the file
// it belongs to: the open buffer, else the file on disk; a file that cannot be read leaves the
// column as it is.

#include "core/paths.hpp"
#include "lsp/commands/bridge_records.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qel::lsp::bridge {

class ColumnConverter {
public:
    ColumnConverter(const WorkspaceState& state, PositionEncoding encoding)
        : state_(state), encoding_(encoding) {}

    // From the editor's encoding to byte columns of `file`.
    Position to_bytes(const std::filesystem::path& file, Position position);
    Range to_bytes(const std::filesystem::path& file, const Range& range);
    // From byte columns of `file` to the editor's encoding.
    Position to_client(const std::filesystem::path& file, Position position);
    Range to_client(const std::filesystem::path& file, const Range& range);

private:
    // Each file is read at most once per command.
    const std::string* text_of(const std::filesystem::path& file);

    const WorkspaceState& state_;
    PositionEncoding encoding_;
    std::map<std::filesystem::path, std::optional<std::string>, PathLess> disk_texts_;
};

} // namespace qel::lsp::bridge
