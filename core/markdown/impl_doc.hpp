#pragma once

#include "core/markdown/code_blocks.hpp"
#include "core/markdown/doc_profile.hpp"

#include <filesystem>
#include <memory>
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
    std::vector<CodeFenceBlock> source_blocks;
    std::vector<CodeFenceBlock> test_blocks;
    std::vector<std::string> covers;
    DocText text;
    bool is_test = false;
    DocProfile profile = DocProfile::Spec;

    bool operator==(const ImplDoc&) const = default;
};

// What generation hashes for the document: `normalized_input` of its path and text.
inline std::string normalized_input(const ImplDoc& doc) {
    return normalized_input(doc.path, doc.text.view());
}

} // namespace qel
