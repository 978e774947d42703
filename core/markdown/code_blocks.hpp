#pragma once

#include "core/markdown/label_overrides.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// One closed fenced code block inside an H2 section.
struct CodeFenceBlock {
    std::string code;           // content lines, trailing line breaks removed
    std::size_t index = 0;      // ordinal of its opening fence among all opening fences
    std::size_t start_line = 0; // 1-based line after the opening fence
    std::size_t end_line = 0;   // 1-based last content line; start_line for an empty block

    bool operator==(const CodeFenceBlock&) const = default;
};

// Canonical section title -> its closed blocks in document order.
using BlockMap = std::unordered_map<std::string, std::vector<CodeFenceBlock>>;
// Canonical section title -> first info-string word of each of its opening fences.
using LabelMap = std::unordered_map<std::string, std::vector<std::string>>;

BlockMap code_fence_blocks_by_section_for_doc(std::string_view text,
                                              const LabelOverrides& overrides, bool is_test);
LabelMap code_fence_labels_by_section_for_doc(std::string_view text,
                                              const LabelOverrides& overrides, bool is_test);

// Every closed block of the text, in any section or none, joined with a blank line.
std::string extract_all_code_blocks(std::string_view text);

// The text with fence lines and fenced content removed.
std::string text_without_code_blocks(std::string_view text);

} // namespace qel
