#pragma once

#include "core/markdown/code_blocks.hpp"
#include "core/markdown/doc_profile.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

// The parsed form of one authoring document.
struct ImplDoc {
    std::string lang;
    std::filesystem::path path;         // as given
    std::filesystem::path package_path; // relative to the package root when under it
    std::filesystem::path root_path;    // relative to its markdown root
    std::string source_code;            // empty for test documents
    std::string test_code;              // empty for source documents
    std::vector<CodeFenceBlock> source_blocks;
    std::vector<CodeFenceBlock> test_blocks;
    std::vector<std::string> covers;
    std::string normalized_input;
    bool is_test = false;
    DocProfile profile = DocProfile::Spec;

    bool operator==(const ImplDoc&) const = default;
};

} // namespace qel
