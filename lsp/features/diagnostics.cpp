// The checks whose findings the editor sees for an open authoring document.

#include "lsp/features/diagnostics.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/fs_deps.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/candidate_paths.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/discovery/source_lang.hpp"
#include "core/markdown/discovery/test_lang.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/link_policy.hpp"
#include "core/markdown/link_validation.hpp"
#include "core/markdown/places.hpp"
#include "core/markdown/rules/documented_interface.hpp"
#include "core/markdown/rules/fence_integrity.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/tables.hpp"
#include "core/package/package_sync.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/workspace/coverable_docs.hpp"
#include "lsp/workspace/doc_kinds.hpp"
#include "lsp/workspace/resolution.hpp"

#include <algorithm>
#include <array>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

bool has_section(const SectionMap& sections, const std::string& title) {
    return sections.find(title) != sections.end();
}

// Null means that the section is missing, while a present but empty section gives a pointer to an
// empty string. The pointer leads into `sections`, so it must not outlive that map.
const std::string* section_body(const SectionMap& sections, const std::string& title) {
    auto it = sections.find(title);
    return it == sections.end() ? nullptr : &it->second;
}

// A fence with nothing but whitespace in it counts as no code, because the extracted text is
// tested for being blank. An empty block therefore does not trigger the rules that depend on code.
bool section_has_fenced_code(const SectionMap& sections, const std::string& title) {
    const std::string* body = section_body(sections, title);
    return body != nullptr && !is_blank(extract_all_code_blocks(*body));
}

// The checks here pass the document kind around as an int, where 1 is a test document and 0 a
// source document.
const char* kind_name(int kind) {
    return kind == 1 ? "test" : "source";
}

// Purpose is required in any document, the other sections only once there is code: Contract when
// the Source section of a source document has some, Covers and Cases when the Test section of a
// test document has some. A source draft with Purpose alone passes, while a test document with
// Purpose and test code but neither Covers nor Cases gets two errors.
void validate_documented_sections(const fs::path& path, const SectionMap& sections, int kind,
                                  RunState& run_state) {
    if (!has_section(sections, "Purpose")) {
        run_state.diagnostics.push_back(
            Diagnostic::error(path, std::string(kind_name(kind)) + " md requires ## Purpose"));
    }
    // A document without sections has its Purpose error by now, and the rules below depend on
    // sections it does not have.
    if (sections.empty()) {
        return;
    }
    if (kind == 0) {
        if (section_has_fenced_code(sections, "Source") && !has_section(sections, "Contract")) {
            run_state.diagnostics.push_back(
                Diagnostic::error(path, "source md requires ## Contract"));
        }
        return;
    }
    if (section_has_fenced_code(sections, "Test")) {
        for (const char* title : {"Covers", "Cases"}) {
            if (!has_section(sections, title)) {
                run_state.diagnostics.push_back(
                    Diagnostic::error(path, std::string("test md requires ## ") + title));
            }
        }
    }
}

// Ties each named row of the Exports table to the H5 heading with the same slug. A named row needs
// a Summary; outside root modules it also needs an H5 with prose, which has to lie in Source and
// have a code block if Source holds any code. A document without an Exports section, or with one
// that yields no table rows, passes.
void validate_documented_exports(const fs::path& path, std::string_view text,
                                 const SectionMap& sections, const DocumentPlaces& places,
                                 RunState& run_state) {
    const std::string* exports = section_body(sections, "Exports");
    if (sections.empty() || exports == nullptr) {
        return;
    }
    std::optional<std::vector<TableRow>> rows = table_rows(*exports);
    if (!rows) {
        return;
    }
    std::unordered_map<std::string, H5Section> h5 = h5_sections_by_slug(text);
    bool root_module = is_root_module_markdown_path(path);
    bool source_has_code = section_has_fenced_code(sections, "Source");
    // Row findings sit on the row, placement findings on the H5 heading.
    std::optional<unsigned> line;
    // `line` is captured by reference, so a finding lands wherever it points at the moment of the
    // call. Moving an assignment to `line` moves the findings that follow it.
    auto report = [&](const std::string& message) {
        run_state.diagnostics.push_back(placed(Diagnostic::error(path, message), line, 1));
    };
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const TableRow& row = (*rows)[i];
        // `i` counts the unnamed rows skipped below as well, so the position belongs to the row
        // being read.
        line = places.table_row_line("Exports", i);
        auto name_cell = row.find("name");
        if (name_cell == row.end() || is_empty_table_cell(name_cell->second)) {
            continue;
        }
        std::string name(trim(name_cell->second));
        auto summary = row.find("summary");
        // A missing Summary does not end the row's checks: an ordinary module's export that lacks
        // both Summary and H5 gets two errors.
        if (summary == row.end() || is_empty_table_cell(summary->second)) {
            report("export `" + name + "` requires a non-empty Summary");
        }
        // Exports of a root module are held to the Summary alone and need no H5 in this document.
        if (root_module) {
            continue;
        }
        // The map is keyed by slug, so the name has to be turned into one before the lookup.
        auto found = h5.find(slugify_heading(name));
        if (found == h5.end()) {
            report("export `" + name + "` requires a matching H5 shared definition");
            continue;
        }
        const H5Section& section = found->second;
        line = places.h5_line(found->first);
        if (is_empty_table_cell(section.prose)) {
            report("export `" + name + "` H5 shared definition requires explanatory prose");
            continue;
        }
        // Placement counts only when Source holds code; otherwise the H5 may sit in any section.
        // An H5 that belongs to no section has an empty `section` and is treated as misplaced.
        if (source_has_code) {
            if (!section.section || *section.section != "Source") {
                report("export `" + name +
                       "` H5 shared definition must be in ## Source before its code block");
            } else if (!section.has_code) {
                report("export `" + name +
                       "` H5 shared definition must be followed by its Source code block");
            }
        }
    }
}

// Gives at most one finding for each of the two sections, placed on the first table in it.
// Sections written as prose or lists pass.
void validate_legacy_table_sections(const fs::path& path, const SectionMap& sections,
                                    const DocumentPlaces& places, DiagnosticPolicy policy,
                                    RunState& run_state) {
    for (const char* title : {"Imports", "Exports"}) {
        const std::string* body = section_body(sections, title);
        if (body == nullptr) {
            continue;
        }
        std::vector<std::string_view> lines = split_lines(*body);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (is_table_start(lines, i)) {
                // `i` is the 0-based offset within the section body, which `body_line` turns into
                // a line of the document.
                push_policy_diagnostic(policy, path,
                                       std::string("legacy table metadata in ## ") + title +
                                           " is deprecated",
                                       run_state, places.body_line(title, i), 1);
                break;
            }
        }
    }
}

// The heading alone does not break the split, only fenced code under it: a source document may
// describe its tests in prose under Test, and a test document may do the same under Source.
void validate_split_source_and_test(const fs::path& path, const SectionMap& sections,
                                    const DocumentPlaces& places, int kind, const Config& config,
                                    RunState& run_state) {
    if (!config.split_source_and_test) {
        return;
    }
    if (kind == 0 && section_has_fenced_code(sections, "Test")) {
        run_state.diagnostics.push_back(placed(
            Diagnostic::error(path, "source md must not contain generated test code in ## Test"),
            places.heading_line("Test"), 1));
    } else if (kind == 1 && section_has_fenced_code(sections, "Source")) {
        run_state.diagnostics.push_back(placed(
            Diagnostic::error(path, "test md must not contain generated source code in ## Source"),
            places.heading_line("Source"), 1));
    }
}

// Looks at the first word after a run of three or more backticks at the start of a line, leading
// whitespace aside. It passes if it is a label of the file's language or one of the neutral words;
// otherwise the finding is a warning, not an error.
void validate_code_block_languages(const fs::path& path, std::string_view text,
                                   const std::string& language, RunState& run_state) {
    // Accepted whatever the file's language is, so that prose, shell and data samples raise no
    // warning.
    static const std::array<std::string_view, 11> neutral = {
        "md", "markdown", "text", "txt", "sh", "bash", "shell", "json", "toml", "yaml", "yml"};
    std::vector<std::string> labels = fence_labels_for_lang(language);
    unsigned line_number = 0;
    for (std::string_view line : split_lines(text)) {
        ++line_number;
        std::string_view rest = trim_start(line);
        std::size_t ticks = 0;
        while (ticks < rest.size() && rest[ticks] == '`') {
            ++ticks;
        }
        if (ticks < 3) {
            continue;
        }
        std::string_view info = trim_start(rest.substr(ticks));
        std::size_t end = 0;
        while (end < info.size() && whitespace_prefix_len(info.substr(end)) == 0) {
            ++end;
        }
        // A closing fence, or an opening one without a label, has no word to compare.
        if (end == 0) {
            continue;
        }
        // Lower-casing the word lets a fence marked `JSON` match `json` in the neutral list.
        std::string word = ascii_lower(info.substr(0, end));
        bool accepted = std::find(labels.begin(), labels.end(), word) != labels.end() ||
                        std::find(neutral.begin(), neutral.end(), word) != neutral.end();
        if (!accepted) {
            // `info` and `line` are views of the same text, so the pointer difference is a byte
            // offset, and adding 1 makes the column 1-based. With two spaces, three backticks and
            // then `py`, the word is at offset 5 and the column is 6.
            run_state.diagnostics.push_back(Diagnostic::warning_at(
                path, line_number, static_cast<unsigned>(info.data() - line.data() + 1),
                "code block language `" + word + "` may not match file language `" + language +
                    "`"));
        }
    }
}

// The heading is enough for an error here, even with nothing below it, unlike the table check for
// other documents.
void validate_overview_documentation_rules(const fs::path& path, const SectionMap& sections,
                                           const DocumentPlaces& places, RunState& run_state) {
    for (const char* title : {"Imports", "Exports"}) {
        if (has_section(sections, title)) {
            run_state.diagnostics.push_back(placed(
                Diagnostic::error(path, std::string("overview md must not contain ## ") + title),
                places.heading_line(title), 1));
        }
    }
}

// An overview, a path outside the package's source root and a path that is no authoring candidate
// give no message, and their text is not examined. For the rest the text decides, under the
// package's own label overrides.
std::optional<std::string> source_doc_lang_rejection(const fs::path& path, std::string_view text,
                                                     const Package& package) {
    if (path.filename() == "overview.md" ||
        !path_starts_with(path, source_markdown_root(package)) ||
        !is_authoring_doc_candidate_path(package, path)) {
        return std::nullopt;
    }
    return source_doc_lang_rejection_from_text(path, text, package.config.label_overrides,
                                               package.config.implementation_section_only);
}

// Parses the text into the form that the link checks take. Findings of this parse go into a
// scratch state and are dropped, and a document without a language is parsed as `md`.
ImplDoc link_policy_doc(const fs::path& path, std::string_view text,
                        const std::optional<std::string>& language, int kind,
                        const Package& package) {
    RunState scratch;
    return parse_impl_doc_text(package, kind == 1, language.value_or("md"), path, text, scratch);
}

// A test document's Covers entries must each reach one source document of the package, and all
// of them the same language: otherwise the document has no language, and its code silently drops
// out of the plan. The findings sit on the entries.
void validate_covers_entries(const Package& package, const PackageState& package_state,
                             const fs::path& path, std::string_view text, RunState& run_state) {
    // Runs under the package's descriptor root, which the caller has set.
    discover_test_doc_lang_from_text(
        package, path, text, *coverable_sources_for(package_state.index, package), run_state);
}

} // namespace

// The index holds problems for many paths, so only those of this document are taken, and one equal
// to a finding already in `out` is not added twice.
void append_plan_problems(const WorkspaceIndex& index, const fs::path& path,
                          std::vector<Diagnostic>& out) {
    for (const Diagnostic& d : index.plan_problems) {
        if (paths_equal(d.path, path) && std::find(out.begin(), out.end(), d) == out.end()) {
            out.push_back(d);
        }
    }
}

// Works out the package, kind and language first, then collects findings from the overview, link,
// Covers, fence and section checks in one run state. Two cases leave early: a rejected source
// language and a test overview. `state` may be null; the checks that need a package are then left
// out.
std::vector<Diagnostic> validate_impl_md_text_with_state(const fs::path& path,
                                                         const std::string& text,
                                                         const Config& config,
                                                         const WorkspaceState* state) {
    // Stays in force until the function returns, so the language and descriptor lookups below,
    // including those for Covers entries, run under this path's descriptor root.
    DescriptorRootScope scope(descriptor_root_for_path(path, state));
    RunState run_state;

    // Holds a value exactly when `package_state` is non-null. Later code relies on this when it
    // tests `package` and then dereferences `package_state` and `state`.
    std::optional<Package> package;
    const PackageState* package_state = state ? state->package_for_path(path) : nullptr;
    // The package is copied so that the caller's configuration can replace the stored one without
    // changing the workspace state.
    if (package_state != nullptr) {
        package = package_state->package;
        package->config = config;
        // The rejection is returned alone: no other check runs, and the index's plan problems are
        // not added.
        if (auto message = source_doc_lang_rejection(path, text, *package)) {
            return {Diagnostic::error(path, *message)};
        }
    }

    int kind = static_cast<int>(doc_kind_for_path(path, config, state));
    std::optional<fs::path> package_root;
    if (package) {
        package_root = package->root;
    }
    std::optional<PackageOverviewKind> overview_kind =
        package_overview_kind_for_path(path, package_root, config.roots);
    bool source_overview = false;
    // Within a package, an overview.md at any depth below the source root counts as a source
    // overview. Without a package the overview kind has to say so.
    if (path.filename() == "overview.md") {
        source_overview = package ? path_starts_with(path, package->root / config.roots.source_md)
                                  : overview_kind == PackageOverviewKind::Source;
    }
    std::optional<std::string> language = resolve_active_language_impl(path, &text, state);

    if (source_overview) {
        // The check that uses the package runs only for an overview of kind Source with a known
        // package. Other source overviews are asked just for their required sections.
        if (overview_kind == PackageOverviewKind::Source && package) {
            validate_source_overview_text(*package, path, text, run_state);
        } else {
            validate_source_overview_required_sections(path, text, config.label_overrides,
                                                       run_state);
        }
    }
    // A test overview ends here, so the link, fence, section and plan checks below do not apply to
    // it.
    if (overview_kind == PackageOverviewKind::Test) {
        return run_state.diagnostics;
    }
    // Every link check reads the same links; finding them is a scan of the whole text.
    std::vector<PlacedLink> links;
    if (config.markdown_links) {
        links = placed_links_outside_fences(text);
        validate_markdown_links(path, links, run_state);
    }
    if (package) {
        DocRef doc;
        // A document the index knows is taken from there; only for a path it lacks is the text
        // parsed.
        auto indexed = package_state->index.docs.find(path);
        if (indexed != package_state->index.docs.end()) {
            doc = indexed->second;
        } else {
            doc = std::make_shared<const ImplDoc>(
                link_policy_doc(path, text, language, kind, *package));
        }
        if (package->config.markdown_links) {
            // Declared outside the inner block so that the snapshot outlives the pause, which ends
            // at the closing brace.
            std::shared_ptr<const ModuleReferenceSnapshot> references;
            {
                // The snapshot checks the files it was read from itself: whoever keeps these
                // findings keys them on the snapshot object, not on those files.
                qel::fs::RecordingPause pause;
                references = module_references_for(package_state->index, *package, *state);
            }
            run_state.diagnostics.insert(run_state.diagnostics.end(), references->problems.begin(),
                                         references->problems.end());
            validate_link_policy_for_doc_text(*package, *doc, links, references->index, run_state);
            validate_wiki_link_targets_for_doc_text(*package, *doc, links, references->index,
                                                    run_state);
        }
    }

    // Overviews below the test root are no test documents and cover nothing.
    if (kind == 1 && package && path.filename() != "overview.md") {
        validate_covers_entries(*package, *package_state, path, text, run_state);
    }
    if (config.code_fence_integrity) {
        // An unclosed fence swallows the rest of the document, and its code the plan.
        check_code_fence_integrity(path, text, run_state);
    }

    // `sections` and `places` must be built from the same text, label overrides and test flag,
    // since titles found in the one are looked up in the other.
    SectionMap sections = sections_with_labels_for_doc(text, config.label_overrides, kind == 1);
    DocumentPlaces places(text, config.label_overrides, kind == 1);
    // Rules on required sections, exports, imports and legacy tables are for ordinary documents. A
    // source overview may not have Imports or Exports at all, so it gets that rule in their place.
    if (!source_overview) {
        if (config.documented_sections) {
            validate_documented_sections(path, sections, kind, run_state);
        }
        if (config.documented_exports) {
            validate_documented_exports(path, text, sections, places, run_state);
            check_documented_imports(path, sections, run_state, &places);
        }
        validate_legacy_table_sections(path, sections, places, config.legacy_tables, run_state);
        validate_split_source_and_test(path, sections, places, kind, config, run_state);
        // Without a known language there is nothing to compare the fence labels with.
        if (language) {
            validate_code_block_languages(path, text, *language, run_state);
        }
    } else {
        if (config.documented_sections) {
            validate_overview_documentation_rules(path, sections, places, run_state);
        }
        validate_split_source_and_test(path, sections, places, kind, config, run_state);
        if (language) {
            validate_code_block_languages(path, text, *language, run_state);
        }
    }
    // Comes after the other checks because duplicates are recognised only against findings already
    // in the list.
    if (package_state != nullptr) {
        append_plan_problems(package_state->index, path, run_state.diagnostics);
    }
    return run_state.diagnostics;
}

} // namespace qel::lsp
