#pragma once

// Mapping a document's code blocks onto the lines of its generated file.

#include "core/generation/source_map.hpp"
#include "core/markdown/impl_doc.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qel {

// Lines of a code text: pieces ending in "\n", the last one possibly without; an empty text
// still takes one line.
std::uint64_t code_line_count(std::string_view code);

// One span per block when `code` is exactly the joined code of the document's blocks for this
// kind (test blocks, then source blocks, for `Test`; source blocks for `Source`), with the
// first block starting on `first_line` of the generated file. When the code holds anything
// else, no line can be attributed with certainty and there are no spans.
std::vector<SourceSpan> block_spans(const ImplDoc& doc, OutputKind kind, std::string_view code,
                                    const std::filesystem::path& generated_path,
                                    std::uint64_t first_line);

} // namespace qel
