/*
 * Brings the server's copy of a document up to date by applying a client's edits in order. For
 * each change with a range, both ends become byte offsets into the text as it stands, the offsets
 * are put in order, and the slice between them is replaced. Odd positions are adjusted and
 * reported by index rather than refused, so the loop runs through the whole list.
 */
#include "lsp/protocol/content_changes.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace qel::lsp {

namespace {

// The byte offset in `text` of a protocol position. A line past the last one means the end of
// the text; a column past the end of its line means the end of the line, before its "\r\n".
std::size_t offset_of(std::string_view text, const Position& position, PositionEncoding encoding,
                      bool& clamped) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < position.line; ++i) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            clamped = true;
            return text.size();
        }
        start = nl + 1;
    }
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::size_t column = byte_offset_for_character(line, position.character, encoding);
    if (character_for_byte_offset(line, column, encoding) != position.character) {
        clamped = true;
    }
    return start + column;
}

std::string describe(std::size_t index, std::string_view problem) {
    return "content change " + std::to_string(index) + " " + std::string(problem);
}

} // namespace

std::vector<std::string>
apply_content_changes(std::string& text, const std::vector<TextDocumentContentChangeEvent>& changes,
                      PositionEncoding encoding) {
    std::vector<std::string> problems;
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const TextDocumentContentChangeEvent& change = changes[index];
        if (!change.range) {
            text = change.text;
            continue;
        }
        bool clamped = false;
        // Both ends are measured before this change touches the text, and afresh for each change,
        // since an earlier replacement shifts the offsets after it. They share one flag, so two
        // outlying ends give one message.
        std::size_t from = offset_of(text, change.range->start, encoding, clamped);
        std::size_t to = offset_of(text, change.range->end, encoding, clamped);
        if (to < from) {
            std::swap(from, to);
            problems.push_back(describe(index, "ends before it starts; applied reversed"));
        }
        if (clamped) {
            problems.push_back(describe(index, "lies outside the text; clamped to it"));
        }
        text.replace(from, to - from, change.text);
    }
    return problems;
}

bool has_full_text_change(const std::vector<TextDocumentContentChangeEvent>& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const TextDocumentContentChangeEvent& c) { return !c.range; });
}

} // namespace qel::lsp
