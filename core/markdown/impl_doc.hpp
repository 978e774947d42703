#pragma once

#include "core/markdown/code_blocks.hpp"
#include "core/markdown/doc_profile.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A document's text as it was read, shared with whoever else holds the same text (the cache of
// file contents, a parsed buffer): an indexed package keeps every document's record, so a copy
// here would be a second copy of the whole package.
struct DocText {
    std::shared_ptr<const std::string> value;

    std::string_view view() const { return value ? std::string_view(*value) : std::string_view(); }
    bool operator==(const DocText& other) const { return view() == other.view(); }
};

// A code block of a document. Its code is read from the document's text, where it stands as it
// is in most documents; a block whose code differs from its lines (line breaks made plain) keeps
// its own copy.
struct DocBlock {
    std::size_t index = 0;       // ordinal of its opening fence among all opening fences
    std::size_t start_line = 0;  // 1-based line after the opening fence
    std::size_t end_line = 0;    // 1-based last content line; start_line for an empty block
    std::size_t code_offset = 0; // where the code starts in the text, without `own_code`
    std::size_t code_size = 0;
    std::optional<std::string> own_code;

    DocBlock() = default;
    // A block that keeps its own code.
    DocBlock(CodeFenceBlock block) // NOLINT(google-explicit-constructor)
        : index(block.index), start_line(block.start_line), end_line(block.end_line),
          own_code(std::move(block.code)) {}

    bool operator==(const DocBlock&) const = default;
};

// The parsed form of one authoring document.
struct ImplDoc {
    std::string lang;
    std::filesystem::path path;         // as given
    std::filesystem::path package_path; // relative to the package root when under it
    std::filesystem::path root_path;    // relative to its markdown root
    std::string source_code;            // empty for test documents; read it with `source_code_of`
    std::string test_code;              // empty for source documents; read it with `test_code_of`
    // The code of the record's own kind is just its blocks joined (`code_from_fence_blocks` of
    // `source_blocks`, or of `test_blocks` for a test document), as in most documents. It is
    // then not kept a second time: the field is empty, and the readers join the blocks.
    bool code_is_blocks = false;
    std::vector<DocBlock> source_blocks; // their code: `block_code`
    std::vector<DocBlock> test_blocks;
    std::vector<std::string> covers;
    DocText text;
    bool is_test = false;
    DocProfile profile = DocProfile::Spec;

    bool operator==(const ImplDoc&) const = default;
};

// The code of one of the document's blocks.
inline std::string_view block_code(const ImplDoc& doc, const DocBlock& block) {
    if (block.own_code) {
        return *block.own_code;
    }
    return doc.text.view().substr(block.code_offset, block.code_size);
}

// What generation hashes for the document: `normalized_input` of its path and text.
inline std::string normalized_input(const ImplDoc& doc) {
    return normalized_input(doc.path, doc.text.view());
}

} // namespace qel
