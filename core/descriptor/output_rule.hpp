#pragma once

// Where the file generated from one authoring document goes, by its language's file rules.

#include "core/lang.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qel {

// The directory an output path is relative to.
enum class OutputRoot { Package, Source, Test };

struct ResolvedOutputRule {
    std::string module_path;           // with "/" separators
    std::string extension;             // of the language's file rule for the document's kind
    std::filesystem::path output_path; // relative to `root`
    bool special = false;              // decided by a special-file rule
    OutputRoot root = OutputRoot::Source;

    bool operator==(const ResolvedOutputRule&) const = default;
};

// A rule, or the message for a descriptor whose rule cannot be used.
struct OutputRuleResolution {
    std::optional<ResolvedOutputRule> rule;
    std::string error;

    explicit operator bool() const { return rule.has_value(); }
};

// None when `lang` (an id or alias) has no descriptor. `markdown_path` is relative to the
// document's Markdown root; `test` tells a test document from a source document.
std::optional<OutputRuleResolution>
resolve_output_rule_for_markdown(const Lang& lang, const std::filesystem::path& markdown_path,
                                 bool test);

} // namespace qel
