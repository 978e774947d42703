#pragma once

// Which lines of a generated file come from which lines of its authoring document. The bridge
// commands use these to move positions between the two.

#include "core/lang.hpp"
#include "core/output_kind.hpp"
#include "core/shared_path.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qel {

// One mapped code block. Lines count from 1 and ranges include both ends. The spans of one
// output share its two paths.
struct SourceSpan {
    SharedPath markdown_path;
    SharedPath generated_path;
    Lang lang;
    std::uint64_t markdown_start_line = 0;
    std::uint64_t markdown_end_line = 0;
    std::uint64_t generated_start_line = 0;
    std::uint64_t generated_end_line = 0;
    std::uint64_t block_index = 0;
    OutputKind kind = OutputKind::Source;

    bool contains_markdown_line(std::uint64_t line) const;
    bool contains_generated_line(std::uint64_t line) const;
    // The Markdown line a generated line of this span came from.
    std::optional<std::uint64_t> markdown_line_for_generated(std::uint64_t line) const;

    bool operator==(const SourceSpan&) const = default;
};

struct SourceMap {
    std::vector<SourceSpan> spans; // in planning order

    // The first span of that document covering the Markdown line.
    std::optional<SourceSpan> find_markdown(const std::filesystem::path& markdown_path,
                                            std::uint64_t line) const;
    // The first span of that generated file covering the generated line.
    std::optional<SourceSpan> find_generated(const std::filesystem::path& generated_path,
                                             std::uint64_t line) const;

    bool operator==(const SourceMap&) const = default;
};

} // namespace qel
