#pragma once

// Non-document files under the source Markdown root, copied unchanged below the source
// output root.

#include "core/diagnostics.hpp"
#include "core/generation/generated_file.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// What a Markdown file below the source root turned out to be when its language was inspected.
struct SourceDocProbeResult {
    enum class Verdict {
        Document,    // a source document in a known language: generated, not copied
        NotDocument, // no language could be determined: an ordinary asset
        Rejected,    // looks like a source document but its language is contradictory
    };
    Verdict verdict = Verdict::NotDocument;
    std::string message; // for `Rejected`
};

// Inspects the text of a Markdown file with the package's label overrides and
// `implementation_section_only`, under the package's descriptor root.
using SourceDocProbe =
    std::function<SourceDocProbeResult(const std::filesystem::path& path, std::string_view text)>;

// Whether the caller already read a file from disk and found it a source document (so the probe
// would say `Document` of it): such a file is neither read nor probed again.
using KnownSourceDoc = std::function<bool(const std::filesystem::path& path)>;

// The assets of the package in path order, when `copy_source_assets` is on. Problems are
// errors in `run_state`; the file concerned is left out and the rest still planned.
std::vector<GeneratedFile> plan_source_assets(const Package& package, RunState& run_state,
                                              const SourceDocProbe& probe,
                                              const KnownSourceDoc& known = nullptr);

} // namespace qel
