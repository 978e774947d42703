#pragma once

#include "core/markdown/code_blocks.hpp"
#include "core/markdown/impl_doc.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The code of each block in order, joined with a blank line; empty for no blocks.
std::string code_from_fence_blocks(const std::vector<CodeFenceBlock>& blocks);
// Whether `code_from_fence_blocks(blocks)` is `code`, without putting it together.
bool fence_blocks_make_code(const std::vector<CodeFenceBlock>& blocks, std::string_view code);
// The same for the blocks of a parsed document.
std::string code_from_doc_blocks(const ImplDoc& doc, const std::vector<DocBlock>& blocks);
bool doc_blocks_make_code(const ImplDoc& doc, const std::vector<DocBlock>& blocks,
                          std::string_view code);

// The section's fenced code, or else the statements of its older statement table.
std::string code_from_section(std::optional<std::string_view> body,
                              const std::vector<CodeFenceBlock>& blocks);

// The code generation takes from a document: the primary section (`Source`, or `Test` for a
// test document), followed, unless `implementation_section_only`, by the blocks of every other
// section except `Source` and `Test` in document order.
std::string generated_code_for_doc(bool is_test, std::optional<std::string_view> primary_body,
                                   const std::vector<CodeFenceBlock>& primary_blocks,
                                   const BlockMap& blocks, bool implementation_section_only);

// The source and the test code generation takes from a parsed document.
std::string source_code_of(const ImplDoc& doc);
std::string test_code_of(const ImplDoc& doc);

} // namespace qel
