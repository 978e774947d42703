/*
 * Converts positions between the editor's column encoding and byte columns by measuring the text
 * of the line they lie on. Both directions get that text from one lookup, which prefers the open
 * buffer and caches what it reads from disk, and ranges are converted end by end. Line numbers
 * pass through unchanged, and so does the whole position when no text is available.
 */
#include "lsp/commands/column_converter.hpp"

#include "core/fs.hpp"

#include <cstdint>

namespace qel::lsp::bridge {

namespace {

std::uint32_t saturate(std::uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

} // namespace

// The pointer leads into the workspace state or into a node of `disk_texts_`, which later
// insertions do not move. It is null when the file could not be read.
const std::string* ColumnConverter::text_of(const std::filesystem::path& file) {
    if (const OpenFile* open = state_.open_file_for_path(file)) {
        return &open->text;
    }
    auto it = disk_texts_.find(file);
    if (it == disk_texts_.end()) {
        // A failed read is cached too, as an empty optional, so the file is not tried again.
        qel::fs::ReadResult read = qel::fs::read_text(file);
        it = disk_texts_.emplace(file, std::move(read.text)).first;
    }
    return it->second ? &*it->second : nullptr;
}

Position ColumnConverter::to_bytes(const std::filesystem::path& file, Position position) {
    const std::string* text = text_of(file);
    if (text == nullptr) {
        return position;
    }
    std::string_view line = line_of(*text, position.line);
    // Columns past the end of the line (a stale file on disk, a range that ends after the line)
    // keep their distance from the end, so nothing moves in plain ASCII text.
    std::uint32_t line_width = character_for_byte_offset(line, line.size(), encoding_);
    // Take a line that is just `é`, counted in UTF-16: its width is 1 and its size 2, so character
    // 3 becomes byte 2 + (3 - 1) = 4.
    if (position.character >= line_width) {
        return {position.line,
                saturate(std::uint64_t{line.size()} + (position.character - line_width))};
    }
    std::size_t column = byte_offset_for_character(line, position.character, encoding_);
    return {position.line, static_cast<std::uint32_t>(column)};
}

Range ColumnConverter::to_bytes(const std::filesystem::path& file, const Range& range) {
    return {to_bytes(file, range.start), to_bytes(file, range.end)};
}

Position ColumnConverter::to_client(const std::filesystem::path& file, Position position) {
    const std::string* text = text_of(file);
    if (text == nullptr) {
        return position;
    }
    std::string_view line = line_of(*text, position.line);
    // The reverse of the rule for columns past the end: byte 4 on that `é` line becomes 1 + (4 -
    // 2) = 3.
    if (position.character >= line.size()) {
        std::uint32_t line_width = character_for_byte_offset(line, line.size(), encoding_);
        return {position.line,
                saturate(std::uint64_t{line_width} + (position.character - line.size()))};
    }
    return {position.line, character_for_byte_offset(line, position.character, encoding_)};
}

Range ColumnConverter::to_client(const std::filesystem::path& file, const Range& range) {
    return {to_client(file, range.start), to_client(file, range.end)};
}

} // namespace qel::lsp::bridge
