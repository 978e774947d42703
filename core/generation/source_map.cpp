/*
 * Finds the span that covers a line of a document or of a generated file by scanning the spans in
 * order and comparing paths with paths_equal. Lines outside every span, such as the header or the
 * empty line between blocks, give no result.
 */
#include "core/generation/source_map.hpp"

#include "core/paths.hpp"

namespace qel {

bool SourceSpan::contains_markdown_line(std::uint64_t line) const {
    return markdown_start_line <= line && line <= markdown_end_line;
}

bool SourceSpan::contains_generated_line(std::uint64_t line) const {
    return generated_start_line <= line && line <= generated_end_line;
}

std::optional<std::uint64_t> SourceSpan::markdown_line_for_generated(std::uint64_t line) const {
    if (!contains_generated_line(line)) {
        return std::nullopt;
    }
    // Subtract first: the Markdown start may lie before the generated start.
    return line - generated_start_line + markdown_start_line;
}

std::optional<SourceSpan> SourceMap::find_markdown(const std::filesystem::path& markdown_path,
                                                   std::uint64_t line) const {
    for (const SourceSpan& span : spans) {
        if (paths_equal(span.markdown_path, markdown_path) && span.contains_markdown_line(line)) {
            return span;
        }
    }
    return std::nullopt;
}

std::optional<SourceSpan> SourceMap::find_generated(const std::filesystem::path& generated_path,
                                                    std::uint64_t line) const {
    for (const SourceSpan& span : spans) {
        if (paths_equal(span.generated_path, generated_path) &&
            span.contains_generated_line(line)) {
            return span;
        }
    }
    return std::nullopt;
}

} // namespace qel
