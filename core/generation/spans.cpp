/*
 * Works out which generated lines each code block occupies by first finding the list of blocks
 * that rebuilds the code exactly, then walking it while adding up line counts. The result holds
 * only while blocks are joined the way the walk assumes, with one empty line between them.
 */
#include "core/generation/spans.hpp"

#include "core/markdown/generated_code.hpp"

#include <algorithm>

namespace qel {

std::uint64_t code_line_count(std::string_view code) {
    if (code.empty()) {
        return 1;
    }
    auto breaks = static_cast<std::uint64_t>(std::count(code.begin(), code.end(), '\n'));
    // A final line break ends a line and does not open another: "a\nb" and "a\nb\n" both count 2.
    return code.back() == '\n' ? breaks : breaks + 1;
}

namespace {

std::vector<SourceSpan> spans_of(const ImplDoc& doc, OutputKind kind,
                                 const std::vector<DocBlock>& blocks,
                                 const std::filesystem::path& generated_path,
                                 std::uint64_t first_line) {
    std::vector<SourceSpan> spans;
    if (blocks.empty()) {
        return spans;
    }
    spans.reserve(blocks.size());
    SharedPath markdown_path(doc.path);
    SharedPath shared_generated_path(generated_path);
    std::uint64_t start = first_line;
    for (const DocBlock& block : blocks) {
        std::uint64_t lines = code_line_count(block_code(doc, block));
        SourceSpan span;
        span.markdown_path = markdown_path;
        span.generated_path = shared_generated_path;
        span.lang = doc.lang;
        span.markdown_start_line = block.start_line;
        span.markdown_end_line = block.end_line;
        span.generated_start_line = start;
        span.generated_end_line = start + lines - 1;
        span.block_index = block.index;
        span.kind = kind;
        spans.push_back(std::move(span));
        // The blocks are joined by one empty line.
        start += lines + 1;
    }
    return spans;
}

} // namespace

std::vector<SourceSpan> block_spans(const ImplDoc& doc, OutputKind kind, std::string_view code,
                                    const std::filesystem::path& generated_path,
                                    std::uint64_t first_line) {
    std::vector<const std::vector<DocBlock>*> candidates;
    // A test output may be made from either list, so the test blocks are tried first and the
    // source blocks after them.
    if (kind == OutputKind::Test) {
        candidates = {&doc.test_blocks, &doc.source_blocks};
    } else {
        candidates = {&doc.source_blocks};
    }
    for (const std::vector<DocBlock>* blocks : candidates) {
        if (doc_blocks_make_code(doc, *blocks, code)) {
            return spans_of(doc, kind, *blocks, generated_path, first_line);
        }
    }
    return {};
}

} // namespace qel
