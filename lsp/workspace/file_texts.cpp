/*
 * Serves file text with the editor's buffer ahead of the disk, and gives column converters the
 * same lookup.
 */
#include "lsp/workspace/file_texts.hpp"

#include "core/fs.hpp"

namespace qel::lsp {

std::shared_ptr<const std::string> text_for_path(const std::filesystem::path& path,
                                                 const WorkspaceState& state) {
    if (const OpenFile* open = state.open_file_for_path(path)) {
        // Copied, so the caller's text stays as it was when the buffer changes later.
        return std::make_shared<const std::string>(open->text);
    }
    return qel::fs::read_text_shared(path).text;
}

ColumnConverter column_converter(const WorkspaceState& state, PositionEncoding encoding) {
    return ColumnConverter(
        [&state](const std::filesystem::path& path) { return text_for_path(path, state); },
        encoding);
}

} // namespace qel::lsp
