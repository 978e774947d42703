#pragma once

// The text of a file as the server sees it: the editor's buffer wins over the disk.

#include "lsp/protocol/column_converter.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qel::lsp {

// The open document's text when the path is open in the editor, else the file read as UTF-8;
// none when it cannot be read. A file's text may be shared with the cache of file contents.
std::shared_ptr<const std::string> text_for_path(const std::filesystem::path& path,
                                                 const WorkspaceState& state);

// A converter that reads each file through `text_for_path`. Use it, and drop it, while the
// state's read lock is held.
ColumnConverter column_converter(const WorkspaceState& state, PositionEncoding encoding);

} // namespace qel::lsp
