/*
 * Builds the plan by running each document's source and test code through plan_output, which picks
 * a path, checks it, and produces one file with its spans. Document outputs and assets are
 * gathered first, then compared for shared paths, and the manifest is made last from the collected
 * list. A problem becomes a diagnostic in the run state and costs that output alone, so callers
 * learn of failures from the diagnostics and not from the returned plan.
 */
#include "core/generation/plan.hpp"

#include "core/config/layered_config.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/output_rule.hpp"
#include "core/descriptor/registry.hpp"
#include "core/file_collection.hpp"
#include "core/fs.hpp"
#include "core/generation/lang_header.hpp"
#include "core/generation/manifest.hpp"
#include "core/generation/output_path.hpp"
#include "core/generation/spans.hpp"
#include "core/hash.hpp"
#include "core/markdown/generated_code.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

#include <map>
#include <optional>
#include <string>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

void report(RunState& run_state, const stdfs::path& path, std::string message) {
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

stdfs::path rule_base(const Package& package, OutputRoot root) {
    switch (root) {
    case OutputRoot::Package:
        return package.root;
    case OutputRoot::Source:
        return package.root / package.config.roots.source_out;
    case OutputRoot::Test:
        return package.root / package.config.roots.test_out;
    }
    // Reached only by a value that none of the cases above names.
    return package.root;
}

// The expansion of `pattern` below the package root, or none after reporting why not.
std::optional<stdfs::path> expand_below_root(const Package& package, const ImplDoc& doc,
                                             const std::string& pattern,
                                             const OutputPatternContext& context,
                                             RunState& run_state) {
    PatternExpansion expansion = expand_output_pattern(pattern, context);
    if (!expansion) {
        // The pattern comes from the configuration, which is where it can be mended.
        report(run_state, package_config_file(package),
               expansion.error + " in output path pattern `" + pattern + "`");
        return std::nullopt;
    }
    // Joining an absolute path replaces the left side, so an absolute expansion drops the package
    // root here. plan_output tests the result against the root before using it.
    return package.root / *expansion.text;
}

// Overrides, then special files, then the configured pattern, then the language's default.
std::optional<stdfs::path> choose_output_path(const Package& package, const ImplDoc& doc,
                                              OutputKind kind, const ResolvedOutputRule& rule,
                                              RunState& run_state) {
    const Config& config = package.config;
    OutputPatternContext context{path_pattern_value(config.roots.source_out),
                                 path_pattern_value(config.roots.test_out), rule.module_path,
                                 rule.extension};
    for (const OutputOverride& override_rule : config.output.overrides) {
        // Both the kind and the module path must match, so an override for source outputs leaves
        // the test output of the same module alone.
        if (override_rule.kind == kind && glob_match_bytes(override_rule.match, rule.module_path)) {
            // The first matching override decides, even when its pattern is broken.
            return expand_below_root(package, doc, override_rule.path, context, run_state);
        }
    }
    if (rule.special) {
        return rule_base(package, rule.root) / rule.output_path;
    }
    // The two patterns do not stand in for each other: with a source pattern but no test pattern,
    // a test output falls through to the language's default path.
    const std::optional<std::string>& pattern =
        kind == OutputKind::Test ? config.output.test : config.output.source;
    if (pattern) {
        return expand_below_root(package, doc, *pattern, context, run_state);
    }
    return rule_base(package, rule.root) / rule.output_path;
}

// The language's descriptor knows how its comments start when the built-in table does not.
std::string header_prefix(const std::string& lang) {
    const Descriptor* descriptor = shared_registry()->find_descriptor(lang);
    static const std::vector<std::string> none;
    return header_prefix_for(lang,
                             descriptor != nullptr ? descriptor->syntax.comment_prefixes : none);
}

} // namespace

GenerationPlan plan_output(const Package& package, const ImplDoc& doc, OutputKind kind,
                           std::string_view code, RunState& run_state, PlannedContent content) {
    GenerationPlan plan;
    // Tested before the rule is resolved, so a document without code for this kind raises no error
    // even when its language has no output rule.
    if (is_blank(code)) {
        return plan;
    }

    std::optional<OutputRuleResolution> resolution =
        resolve_output_rule_for_markdown(doc.lang, doc.root_path, kind == OutputKind::Test);
    // There are two levels of failure: no resolution at all, or a resolution that carries an error
    // text. The rule may be dereferenced only after both tests have passed.
    if (!resolution) {
        report(run_state, doc.path, "cannot resolve output rule for language `" + doc.lang + "`");
        return plan;
    }
    if (!*resolution) {
        report(run_state, doc.path, resolution->error + " in output rule resolution");
        return plan;
    }

    std::optional<stdfs::path> output =
        choose_output_path(package, doc, kind, *resolution->rule, run_state);
    if (!output) {
        return plan;
    }
    // An excluded output is dropped without a diagnostic. As this comes before the containment
    // test, an excluded path is not reported for lying outside the root either.
    if (is_excluded(package.root, *output, package.config.excludes)) {
        return plan;
    }
    // Lexical on purpose: the plan must not depend on what happens to exist on disk.
    // Reported on the document, whose code would go missing from the plan: the output path
    // names no file the editor has open.
    if (!path_within(package.root, *output)) {
        report(run_state, doc.path, "output path must stay inside package root");
        return plan;
    }
    // A file already in place must carry the generated header, or the output is left out of the
    // plan. The writer then finds no planned file for that path and treats a manifest record of it
    // as stale, where the same header test keeps the file from being deleted.
    if (fs::exists(*output) && !is_qel_managed_file(*output)) {
        report(run_state, doc.path, "refusing to overwrite file without qel generated header");
        return plan;
    }

    bool whole = content == PlannedContent::Whole;
    // The hash is one line of hex digits, so without it the header has as many lines.
    std::string header = generated_header_line(header_prefix(doc.lang), doc.package_path,
                                               whole ? sha256(normalized_input(doc)) : "");
    // The header, then one empty line, then the code.
    std::uint64_t first_code_line = 2 + code_line_count(header);
    plan.source_map.spans = block_spans(doc, kind, code, *output, first_code_line);
    std::string text;
    if (whole) {
        text.reserve(header.size() + 1 + code.size());
        text.append(header).append("\n").append(code);
    }
    // With PathsOnly the content stays empty, so such a plan must not be handed to the writer,
    // which would take the empty text for the wanted content.
    plan.files.push_back(GeneratedFile{*output, std::move(text), doc.package_path, kind});
    return plan;
}

namespace {

// Keeps the order of files and spans. Span lookup returns the first match, so the order in which
// parts are appended decides between overlapping spans.
void append(GenerationPlan& into, GenerationPlan&& part) {
    for (GeneratedFile& file : part.files) {
        into.files.push_back(std::move(file));
    }
    for (SourceSpan& span : part.source_map.spans) {
        into.source_map.spans.push_back(std::move(span));
    }
}

} // namespace

stdfs::path package_config_file(const Package& package) {
    return config_file_in(package.root);
}

void report_shared_output_paths(const stdfs::path& package_root,
                                const std::vector<PlannedOutput>& outputs, RunState& run_state) {
    // Grouping uses PathLess, so spellings it holds equal fall into one group. The stored pointers
    // lead into `outputs`, which is not changed while they are in use.
    std::map<stdfs::path, std::vector<const PlannedOutput*>, PathLess> by_path;
    for (const PlannedOutput& output : outputs) {
        by_path[output.path].push_back(&output);
    }
    auto shown = [&](const stdfs::path& path) {
        std::optional<stdfs::path> relative = strip_prefix(path, package_root);
        return path_lossy(relative ? *relative : path);
    };
    for (const PlannedOutput& output : outputs) {
        for (const PlannedOutput* other : by_path[output.path]) {
            // Outputs made from the same source are not reported against each other. The loop
            // stops at the first other source, so each output gets at most one error: with A, B
            // and C on one path, A names B, while B and C both name A.
            if (other != &output && !paths_equal(other->source, output.source)) {
                report(run_state, output.source,
                       "output path `" + shown(output.path) + "` is also planned from `" +
                           shown(other->source) + "`");
                break;
            }
        }
    }
}

GenerationPlan plan_outputs(const Package& package, const ImplDoc& doc, RunState& run_state,
                            PlannedContent content) {
    GenerationPlan plan;
    // A test document's source code is never generated, whatever its record holds.
    std::string source_code = doc.is_test ? std::string() : source_code_of(doc);
    append(plan, plan_output(package, doc, OutputKind::Source, source_code, run_state, content));
    append(plan,
           plan_output(package, doc, OutputKind::Test, test_code_of(doc), run_state, content));
    return plan;
}

GenerationPlan plan_generation_with_source_map(const Package& package,
                                               const std::vector<ImplDoc>& docs,
                                               RunState& run_state, const SourceDocProbe& probe) {
    return with_workspace_descriptor_root(package.root, [&] {
        GenerationPlan plan;
        for (const ImplDoc& doc : docs) {
            append(plan, plan_outputs(package, doc, run_state));
        }
        // Assets join before the comparison of paths below, so an asset that lands on a document's
        // output is found as well.
        for (GeneratedFile& asset : plan_source_assets(package, run_state, probe)) {
            plan.files.push_back(std::move(asset));
        }
        std::vector<PlannedOutput> outputs;
        for (const GeneratedFile& file : plan.files) {
            // Sources are stored relative to the package, while diagnostics and the comparison use
            // absolute paths, hence the join. Files without a source take no part in the
            // comparison.
            if (file.source) {
                outputs.push_back({file.path, package.root / *file.source});
            }
        }
        report_shared_output_paths(package.root, outputs, run_state);
        // The manifest is computed from the list as it stands before this insertion, so it has to
        // come after every other file and does not see itself. Files with a shared path are still
        // in the list, since the check above only reports them.
        plan.files.push_back(plan_manifest(package, docs, plan.files));
        return plan;
    });
}

} // namespace qel
