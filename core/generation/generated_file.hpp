#pragma once

#include "core/generation/source_map.hpp"
#include "core/output_kind.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// One file the generator would write. Only ever held in memory.
struct GeneratedFile {
    std::filesystem::path path; // absolute: the package root joined with the output path
    std::string content;
    // The document or asset it comes from, relative to the package root; none for the manifest.
    std::optional<std::filesystem::path> source;
    OutputKind kind = OutputKind::Source;

    bool operator==(const GeneratedFile&) const = default;
};

struct GenerationPlan {
    std::vector<GeneratedFile> files;
    SourceMap source_map;

    bool operator==(const GenerationPlan&) const = default;
};

} // namespace qel
