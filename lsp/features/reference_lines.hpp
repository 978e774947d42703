#pragma once

// The lines of a document that find-references has to look at, taken apart once per text: lines
// with links that can name a document, and table rows, outside code fences. A search then
// matches compiled link targets instead of scanning every line of every document again.

#include "lsp/features/link_targets.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

struct ReferenceLine {
    std::size_t number = 0; // zero-based line number
    std::size_t offset = 0; // where the line starts in the text, in bytes
    std::size_t length = 0;
    bool table_row = false; // starts with "|" after white space
    std::vector<CompiledLinkTarget> links;

    bool operator==(const ReferenceLine&) const = default;
};

using ReferenceLines = std::vector<ReferenceLine>;

ReferenceLines scan_reference_lines(const std::filesystem::path& document, std::string_view text);

// `scan_reference_lines` for a text read from disk, kept for as long as the same text object is
// alive (the cache of file contents hands out one object per file identity). With caches off,
// every call scans afresh.
std::shared_ptr<const ReferenceLines>
reference_lines_for(const std::filesystem::path& document,
                    const std::shared_ptr<const std::string>& text);

} // namespace qel::lsp
