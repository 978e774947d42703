/*
 * Supplies completion with the H2 titles that suit a kind of document and with document skeletons
 * as editor snippets. The skeletons are constant templates with two kinds of gap: `{}` is filled
 * in here, while `${1:...}` stays in the text as a tab stop for the editor. Titles go through the
 * configuration first, and the opening fence and comment prefix follow the language of the
 * document at the given path. A missing path or language still gives the snippets, with a bare
 * fence and no comment line.
 */
#include "lsp/features/completion_templates.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/registry.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"

#include <initializer_list>
#include <string>

namespace qel::lsp {

namespace fs = std::filesystem;

// Each list is built once, on first use, and lives until the program ends, so a caller may keep
// the reference and the string views in it, which point at literals.
const std::vector<SectionEntry>& section_entries(std::optional<GuidedKind> kind) {
    static const std::vector<SectionEntry> source = {
        {"purpose", "Module purpose and intent"},
        {"contract", "Readable contract and invariants"},
        {"api", "Public API prose"},
        {"source", "Implementation code"},
        {"cases", "Verification notes"},
    };
    static const std::vector<SectionEntry> test = {
        {"purpose", "Verification goal and scope"},
        {"covers", "Covered source modules"},
        {"cases", "Verification cases"},
        {"test", "Verification code"},
    };
    static const std::vector<SectionEntry> directory_overview = {
        {"purpose", "Directory or verification authoring purpose"},
        {"architecture", "Document hierarchy and organization"},
        {"rules", "Authoring rules and linkage boundaries"},
    };
    static const std::vector<SectionEntry> package_source_overview = {
        {"purpose", "Package-level source authoring purpose"},
        {"architecture", "Source hierarchy with managed Package Summary / Dependencies / Dev "
                         "Dependencies headings"},
        {"rules", "Package-level authoring rules and root-module boundaries"},
    };
    static const std::vector<SectionEntry> root_module = {
        {"purpose", "Package or directory root module purpose"},
        {"contract", "Stable exports, re-exports, and entrypoint invariants"},
        {"api", "Public exports and entrypoint behavior in prose"},
        {"source", "Optional runtime code when the root module owns behavior"},
    };
    // The source and test lists merged, with `purpose` and `cases`, which both have, named once:
    // five and four titles make seven.
    static const std::vector<SectionEntry> unknown = {
        {"purpose", "Module purpose and intent"},
        {"contract", "Readable contract and invariants"},
        {"api", "Public API prose"},
        {"source", "Implementation code"},
        {"covers", "Covered source modules"},
        {"cases", "Verification cases"},
        {"test", "Verification code"},
    };
    if (!kind) {
        return unknown;
    }
    switch (*kind) {
    case GuidedKind::Source:
        return source;
    case GuidedKind::Test:
        return test;
    case GuidedKind::DirectoryOverview:
        return directory_overview;
    case GuidedKind::PackageSourceOverview:
        return package_source_overview;
    case GuidedKind::RootModule:
        return root_module;
    }
    // Catches a value that no case above names, so that the function still returns a valid list.
    return unknown;
}

// Starts from a bare fence and adds what can be found out. No path or no language leaves it bare,
// and a language without labels or comment prefixes lacks just that part. With a first label of
// `cpp` and a first prefix of `//`, the opener ends in `cpp` and the comment prefix is `//`.
CodeBlockStyle code_block_style(const std::optional<fs::path>& path, const WorkspaceState* state) {
    CodeBlockStyle style;
    style.opener = "```";
    if (!path) {
        return style;
    }
    // For an open file its text goes into the language lookup along with the path; otherwise the
    // lookup gets null in its place.
    const OpenFile* open = state != nullptr ? state->open_file_for_path(*path) : nullptr;
    std::optional<std::string> lang =
        resolve_active_language_impl(*path, open != nullptr ? &open->text : nullptr, state);
    if (!lang) {
        return style;
    }
    // Both lookups sit inside the lambda so that labels and descriptor are read under the
    // descriptor root that belongs to this path.
    with_workspace_descriptor_root(descriptor_root_for_path(*path, state), [&] {
        std::vector<std::string> labels = fence_labels_for_lang(*lang);
        if (!labels.empty()) {
            style.opener += labels.front();
        }
        // Holding the shared pointer keeps the registry alive while the raw descriptor pointer
        // below is in use.
        std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
        if (const Descriptor* descriptor = registry->find_descriptor(*lang);
            descriptor != nullptr && !descriptor->syntax.comment_prefixes.empty()) {
            style.comment_prefix = descriptor->syntax.comment_prefixes.front();
        }
    });
    return style;
}

namespace {

// The template with each "{}" replaced by the next argument, in order.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    std::size_t i = 0;
    while (i < tmpl.size()) {
        // An inserted argument is not scanned again, so a `{}` inside it stays as written, and so
        // does any `{}` left over once the arguments run out. Templates and argument lists must
        // therefore agree in number and order.
        if (arg != args.end() && tmpl.compare(i, 2, "{}") == 0) {
            out += *arg++;
            i += 2;
        } else {
            out += tmpl[i++];
        }
    }
    return out;
}

// Text that a snippet shows as written: "$", "}" and "\\" would otherwise start or end a field.
std::string snippet_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '$' || c == '}' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The line inside a new code block that says what belongs there, as a comment of the block's
// language, so that the skeleton is valid code. A language without line comments gets none.
std::string placeholder_line(const CodeBlockStyle& style, int tab_stop, std::string_view what) {
    if (!style.comment_prefix) {
        return "";
    }
    return "${" + std::to_string(tab_stop) + ":" + snippet_escaped(*style.comment_prefix) + " " +
           std::string(what) + "}\n";
}

CompletionItem snippet(std::string label, std::string detail, std::string sort_text,
                       std::string insert_text) {
    CompletionItem item;
    item.label = std::move(label);
    item.kind = CompletionItemKind::Snippet;
    item.detail = std::move(detail);
    item.sort_text = std::move(sort_text);
    item.insert_text = std::move(insert_text);
    // Without this format the editor would insert the tab stops as literal text.
    item.insert_text_format = InsertTextFormat::Snippet;
    return item;
}

// Takes seven values: four titles, the opening fence, the placeholder line and the cases title.
// Tab stop 4 comes in with the placeholder line; when that is empty, the stops run 1, 2, 3, 5.
constexpr std::string_view impl_template =
    "## {}\n\n${1:Describe the module purpose}\n\n## {}\n\n${2:Define behavior, constraints, and "
    "boundaries}\n\n## {}\n\n${3:Describe the public API in prose. Keep import/export details in "
    "the source block.}\n\n## {}\n\n{}\n{}```\n\n## {}\n\n- ${5:Describe "
    "expected behavior}\n";

constexpr std::string_view test_template =
    "## {}\n\n${1:Describe the verification goal}\n\n## {}\n\n- ${2:module.id}\n\n## {}\n\n- "
    "${3:Describe the test case}\n\n## {}\n\n{}\n{}```\n";

// Takes the same three titles in the same order as the directory overview, so the caller can pick
// either with one argument list. The H3 headings and table heads are fixed text that configured
// titles do not reach.
constexpr std::string_view package_overview_template =
    "## {}\n\n${1:Describe the package-level source hierarchy and authoring intent.}\n\n## "
    "{}\n\n${2:Markdown files in this directory describe package and source hierarchy "
    "rules.}\n\n### Package Summary\n\n| Name | Version |\n| --- | --- |\n| ${3:package-name} | "
    "${4:0.1.0} |\n\n### Dependencies\n\n| Name | Version | Summary |\n| --- | --- | --- |\n\n### "
    "Dev Dependencies\n\n| Name | Version | Summary |\n| --- | --- | --- |\n\n## {}\n\n- ${5:Keep "
    "package or directory root API notes in the root module doc.}\n- ${6:Add source code blocks "
    "there only when the root module owns runtime behavior.}\n- ${7:Keep one source md per "
    "feature.}\n";

constexpr std::string_view directory_overview_template =
    "## {}\n\n${1:Describe the directory-level hierarchy and authoring intent.}\n\n## "
    "{}\n\n${2:Summarize how markdown files in this directory are organized.}\n\n## {}\n\n- "
    "${3:Keep one markdown document per feature or verification target.}\n- ${4:Link to nearby "
    "source or test docs instead of duplicating detail.}\n";

// The fourth `{}` lies inside tab stop 4, so the source title appears within a hint and not as a
// heading.
constexpr std::string_view root_module_template =
    "## {}\n\n${1:Describe the package or directory root module surface.}\n\n## {}\n\n- "
    "${2:Describe stable exports, re-exports, and entrypoint constraints.}\n\n## "
    "{}\n\n${3:Describe "
    "public exports, re-exports, and package entrypoint behavior in prose.}\n\n${4:Add a `{}` "
    "section only when this root module owns runtime behavior, and keep import or export "
    "declarations in that code block instead of duplicate metadata tables.}\n";

constexpr std::string_view code_block_template = "{}\n{}```\n";

// A list between bars is a snippet choice: the editor offers the comma-separated titles that
// replace the inner `{}`.
constexpr std::string_view section_template = "## ${1|{}|}\n\n${2:Content}\n";

} // namespace

std::vector<CompletionItem> document_template_completions(const std::optional<fs::path>& path,
                                                          const Config& config,
                                                          const WorkspaceState* state,
                                                          std::optional<GuidedKind> guided) {
    // One style serves the impl, test and code block snippets, so all three open with the fence of
    // the current document.
    const CodeBlockStyle style = code_block_style(path, state);
    const std::string& fence = style.opener;
    // Stays empty without a path, and then neither the impl nor the test skeleton is moved
    // forward.
    std::optional<DocKind> doc_kind;
    if (path) {
        doc_kind = doc_kind_for_path(path, config, state);
    }
    auto title = [&](std::string_view label) { return resolve_label(label, config); };
    const std::string p = title("purpose");
    const std::string c = title("contract");
    const std::string a = title("api");
    const std::string s = title("source");
    const std::string cs = title("cases");
    const std::string cv = title("covers");
    const std::string t = title("test");
    const std::string ar = title("architecture");
    const std::string r = title("rules");

    std::string choices;
    // The comma goes before each title but the first: titles A, B and C give `A,B,C`, and the
    // section heading becomes `## ${1|A,B,C|}`.
    for (const SectionEntry& entry : section_entries(guided)) {
        choices += (choices.empty() ? "" : ",") + title(entry.label);
    }
    const bool package_overview = guided == GuidedKind::PackageSourceOverview;

    std::vector<CompletionItem> items;
    // Sort text that begins with `8_` puts the skeleton matching the document's kind ahead of
    // those with `9_`. The placeholder string is a temporary that lives to the end of the
    // statement, which is enough because `fill` copies it.
    items.push_back(
        snippet("qel: New Impl Document", "Phase 07 `qel new impl` template",
                doc_kind == DocKind::Source ? "8_impl_template" : "9_impl_template",
                fill(impl_template,
                     {p, c, a, s, fence, placeholder_line(style, 4, "implementation"), cs})));
    items.push_back(snippet(
        "qel: New Test Document", "Tableless authoring-v2 test document",
        doc_kind == DocKind::Test ? "8_test_template" : "9_test_template",
        fill(test_template, {p, cv, cs, t, fence, placeholder_line(style, 4, "test code")})));
    items.push_back(snippet(
        "qel: New Overview Document", "Phase 07 `qel new overview` template", "9_overview_template",
        fill(package_overview ? package_overview_template : directory_overview_template,
             {p, ar, r})));
    items.push_back(snippet("qel: New Root Module Document",
                            "Phase 07 `qel new root-module` template", "9_root_module_template",
                            fill(root_module_template, {p, c, a, s})));
    items.push_back(
        snippet("qel: Code Block", "Add a new code block", "9_code_block",
                fill(code_block_template, {fence, placeholder_line(style, 1, "code")})));
    items.push_back(snippet("qel: New Section", "Add a new authoring-v2 section", "9_section",
                            fill(section_template, {choices})));
    return items;
}

} // namespace qel::lsp
