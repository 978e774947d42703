#pragma once

// The generation plan of one package: every file the generator would write, with its full
// content, and the source map from generated lines back to Markdown lines. Computed in memory
// only; nothing here writes to the workspace.

#include "core/diagnostics.hpp"
#include "core/generation/assets.hpp"
#include "core/generation/generated_file.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"
#include "core/output_kind.hpp"

#include <string_view>
#include <vector>

namespace qel {

// The documents' outputs in the given order, then the assets, then the manifest. Runs with the
// package root as the thread's descriptor root. Problems are errors in `run_state`; an output
// with a problem is left out and the rest still planned.
GenerationPlan plan_generation_with_source_map(const Package& package,
                                               const std::vector<ImplDoc>& docs,
                                               RunState& run_state, const SourceDocProbe& probe);

// The package's own `qel.config.toml`, where problems of the configuration are reported.
std::filesystem::path package_config_file(const Package& package);

// One planned file and what it is made from (a document or an asset, as an absolute path).
struct PlannedOutput {
    std::filesystem::path path;
    std::filesystem::path source;
};

// Two sources planned to the same output path would overwrite each other: each of them gets an
// error naming the path and the other source.
void report_shared_output_paths(const std::filesystem::path& package_root,
                                const std::vector<PlannedOutput>& outputs, RunState& run_state);

// What a plan holds of each file: all of it, or its path, source and spans without its content
// (an index of the package asks where files go, not what they hold).
enum class PlannedContent { Whole, PathsOnly };

// The source output, then the test output, of one document.
GenerationPlan plan_outputs(const Package& package, const ImplDoc& doc, RunState& run_state,
                            PlannedContent content = PlannedContent::Whole);

// One output of one document: at most one file, with a span per code block when the code is
// exactly the document's blocks. Blank code gives nothing and says nothing.
GenerationPlan plan_output(const Package& package, const ImplDoc& doc, OutputKind kind,
                           std::string_view code, RunState& run_state,
                           PlannedContent content = PlannedContent::Whole);

} // namespace qel
