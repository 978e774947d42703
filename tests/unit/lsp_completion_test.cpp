/*
 * Checks which completion items `provide_completions` returns for a cursor position, given the
 * text, the document path, the configuration and the workspace state. The text before the cursor
 * on its line selects the context: heading hashes, an open wiki link, a table row, a code fence,
 * or otherwise the document templates. The path then decides the document kind, language and
 * package. Two fixtures supply packages on disk together with a matching WorkspaceState, and most
 * tests place the cursor through `complete_at_end`. The last test goes through `handle_completion`
 * instead, which adds the lookup of open documents, UTF-16 columns and the JSON form.
 */
#include "lsp/features/completion.hpp"

#include "lsp/server/server.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/in_memory_server.hpp"
#include "support/link_package_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps order and duplicates, so a comparison with the result also checks the sequence of the
// items and that nothing was merged.
std::vector<std::string> labels_of(const std::vector<CompletionItem>& items) {
    std::vector<std::string> out;
    for (const CompletionItem& item : items) {
        out.push_back(item.label);
    }
    return out;
}

// An item without a sort text becomes "-", so it shows up as a plain mismatch in the compared list
// instead of an access to an empty optional.
std::vector<std::string> sort_texts_of(const std::vector<CompletionItem>& items) {
    std::vector<std::string> out;
    for (const CompletionItem& item : items) {
        out.push_back(item.sort_text.value_or("-"));
    }
    return out;
}

// The order matters, because tests below pick templates by index: 0 impl, 1 test, 2 overview, 3
// root module, 4 code block, 5 section. Its length of six is also part of the counts expected in
// the cursor and handler tests.
const std::vector<std::string> template_labels = {
    "qel: New Impl Document",        "qel: New Test Document", "qel: New Overview Document",
    "qel: New Root Module Document", "qel: Code Block",        "qel: New Section",
};

// Completion at the end of the last line of `text`.
std::vector<CompletionItem> complete_at_end(const std::string& text,
                                            const std::optional<fs::path>& path,
                                            const WorkspaceState* state,
                                            const Config& config = {}) {
    std::uint32_t line = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            last = i + 1;
        }
    }
    // The column is a byte count, not a character count: "## 目的" gives 3 + 6 = 9. UTF-16 columns
    // appear only at the handler, which the last test covers.
    return provide_completions(text, line, static_cast<std::uint32_t>(text.size() - last), path,
                               config, state);
}

// A package with two languages: python (suffix "py", alias "py3", comments "#") and rust
// (suffix "rs", no line comments known).
class CompletionPackage {
public:
    CompletionPackage() {
        testing::LangSpec python = testing::lang("python", {"py"}, {"py3"}, "py");
        // Two prefixes are listed so that the template test can tell which one is used: it expects
        // "# code", the first, in the placeholder lines.
        python.extra = "[syntax]\ncomment_prefixes = [\"#\", \"##\"]\n";
        dir_.write(".qel/descriptors/languages/python.toml", testing::descriptor_toml(python));
        dir_.write(".qel/descriptors/languages/rust.toml",
                   testing::descriptor_toml(testing::lang("rust", {"rs"}, {}, "rs")));
        // The file starts out empty, so the package adds no settings of its own until the label
        // test writes a `[labels]` section into it.
        dir_.write("qel.config.toml", "");
        PackageState package;
        package.package.root = dir_.path();
        // The package entry gets only its root; its index stays empty. That is enough for
        // headings, fences and templates, while link completion needs the indexed documents of
        // LinkPackages.
        state_.packages.push_back(package);
    }

    // Only joins the path and creates nothing. The documents named through it are not written to
    // disk, so their kind and language have to come from the path itself.
    fs::path path(const fs::path& relative) const { return dir_.path() / relative; }
    TempDir& dir() { return dir_; }
    WorkspaceState& state() { return state_; }

private:
    TempDir dir_;
    WorkspaceState state_;
};

// Text typed after the hashes does not narrow the list: "## Pu" still yields the four headings of
// a test document. The number at the front of the sort text is the position in the list, so
// sorting by it keeps the document order instead of an alphabetical one.
TEST(Completion, SectionHeadingsFollowTheKindOfDocument) {
    CompletionPackage pkg;
    struct Case {
        const char* name;
        std::string line;
        std::optional<fs::path> path;
        std::vector<std::string> labels;
        std::vector<std::string> sort_texts;
    };
    const Case cases[] = {
        {"test document",
         "## Pu",
         pkg.path(".qel/test/net/client.md"),
         {"Purpose", "Covers", "Cases", "Test"},
         {"00_purpose", "01_covers", "02_cases", "03_test"}},
        {"source document",
         "##",
         pkg.path(".qel/source/net/client.py.md"),
         {"Purpose", "Contract", "API", "Source", "Cases"},
         {"00_purpose", "01_contract", "02_api", "03_source", "04_cases"}},
        {"directory overview",
         "## ",
         pkg.path(".qel/source/net/overview.md"),
         {"Purpose", "Architecture", "Rules"},
         {"00_purpose", "01_architecture", "02_rules"}},
        {"package source overview",
         "## ",
         pkg.path(".qel/source/overview.md"),
         {"Purpose", "Architecture", "Rules"},
         {"00_purpose", "01_architecture", "02_rules"}},
        {"no path: the general list",
         "## x",
         std::nullopt,
         {"Purpose", "Contract", "API", "Source", "Covers", "Cases", "Test"},
         {"00_purpose", "01_contract", "02_api", "03_source", "04_covers", "05_cases", "06_test"}},
        {"Japanese text before the cursor",
         "## 目的",
         pkg.path(".qel/test/net/client.md"),
         {"Purpose", "Covers", "Cases", "Test"},
         {"00_purpose", "01_covers", "02_cases", "03_test"}},
    };
    for (const Case& c : cases) {
        // The title and blank line in front move the cursor to the third line, so the heading has
        // to be found on the cursor's line and not at the start of the text.
        std::vector<CompletionItem> items =
            complete_at_end("# T\n\n" + c.line, c.path, &pkg.state());
        EXPECT_EQ(labels_of(items), c.labels) << c.name;
        EXPECT_EQ(sort_texts_of(items), c.sort_texts) << c.name;
    }

    std::vector<CompletionItem> items =
        complete_at_end("## ", pkg.path(".qel/source/overview.md"), &pkg.state());
    // Fatal on purpose, because the next check indexes into the list.
    ASSERT_EQ(items.size(), 3u);
    // The whole item is compared here once. The insert text has no hashes, since the user has
    // already typed them, and it ends with a blank line for the section body.
    EXPECT_EQ(items[1], (CompletionItem{"Architecture", CompletionItemKind::Keyword,
                                        "Source hierarchy with managed Package Summary / "
                                        "Dependencies / Dev Dependencies headings",
                                        "01_architecture", "Architecture\n\n",
                                        InsertTextFormat::PlainText, std::nullopt}));
}

// Three hashes offer the managed headings only in the package's source overview; in a source
// document the same line falls back to the templates. The hashes must be followed by a space or by
// the cursor, so "###x" is no heading, whereas "##### name" still is.
TEST(Completion, HeadingLevelsOtherThanTwo) {
    CompletionPackage pkg;
    const fs::path overview = pkg.path(".qel/source/overview.md");
    const fs::path source_doc = pkg.path(".qel/source/net/client.py.md");
    // Kept as a full item because it is used twice: its label in the table, and the complete item
    // in the last check. The `${1:...}` parts are snippet tab stops with a default text.
    const CompletionItem h5{"qel: Shared Definition Section",
                            CompletionItemKind::Snippet,
                            "Add a H5 shared definition section",
                            "0_h5",
                            "${1:symbolName}\n\n${2:Describe the shared symbol.}\n",
                            InsertTextFormat::Snippet,
                            std::nullopt};
    struct Case {
        const char* line;
        fs::path path;
        std::vector<std::string> labels;
    };
    // Listed in the order they are offered, which is not alphabetical; the sort texts checked
    // below carry the numbers 00 to 02 to preserve it.
    const std::vector<std::string> managed = {"Package Summary", "Dependencies",
                                              "Dev Dependencies"};
    const Case cases[] = {
        {"### ", overview, managed},           {"###", overview, managed},
        {"### ", source_doc, template_labels}, {"#", source_doc, template_labels},
        {"####", overview, template_labels},   {"###x", overview, template_labels},
        {"#####", source_doc, {h5.label}},     {"##### name", overview, {h5.label}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels_of(complete_at_end(c.line, c.path, &pkg.state())), c.labels) << c.line;
    }

    std::vector<CompletionItem> h3 = complete_at_end("### ", overview, &pkg.state());
    EXPECT_EQ(sort_texts_of(h3), (std::vector<std::string>{"00_package_summary", "01_dependencies",
                                                           "02_dev_dependencies"}));
    EXPECT_EQ(h3[2].insert_text, "Dev Dependencies\n\n");
    EXPECT_EQ(h3[2].detail, "Managed development dependency heading for exact source overview");
    // With neither a path nor a workspace state the item is the same, so the level-five snippet
    // depends on the line alone.
    EXPECT_EQ(complete_at_end("#####", std::nullopt, nullptr), std::vector<CompletionItem>{h5});
}

// Documents of two packages on disk, each package with a python descriptor.
class LinkPackages {
public:
    // Both packages have a `pkg.util`, but with different names in it, so an item taken from the
    // wrong package would show up as "patch". In the first one `render` occurs only in prose, and
    // `a|b` contains a pipe, which would break a link if it were offered.
    LinkPackages() {
        add(a_, a_index_, "pkg/util.py.md",
            "# pkg.util\n\n##### parse\n\n##### pack\n\nSee `render` and `a|b`.\n");
        add(a_, a_index_, "pkg/utf.py.md", "# pkg.utf\n\n##### parse_utf\n");
        add(a_, a_index_, "pkg/other.py.md", "# pkg.other\n");
        add(a_, a_index_, "x.py.md", "# x\n");
        add(b_, b_index_, "pkg/util.py.md", "# pkg.util\n\n##### patch\n");
        // Comes after the `add` calls, so that both indexes are filled when the package entries
        // are made from them.
        state.packages = {{a_.package(), a_index_, 0}, {b_.package(), b_index_, 0}};
        // The document being edited belongs to the first package and is itself indexed, which is
        // why "x" appears among the modules. Tests pass their own text for it; the indexed "# x"
        // is not what gets completed.
        doc = a_.root() / ".qel/source/x.py.md";
    }

    WorkspaceState state;
    fs::path doc;

private:
    // The index is keyed by the path of the parsed document, so adding the same path twice to one
    // index would replace the earlier entry.
    static void add(testing::LinkPackageFixture& pkg, WorkspaceIndex& index,
                    const fs::path& root_path, const std::string& text) {
        ImplDoc doc = pkg.doc(root_path, text);
        index.docs[doc.path] = std::make_shared<const ImplDoc>(doc);
    }

    testing::LinkPackageFixture a_;
    testing::LinkPackageFixture b_;
    WorkspaceIndex a_index_;
    WorkspaceIndex b_index_;
};

// Modules by the id links use, one item each, from the document's own package; after "#" the
// names the module documents, whatever form of the module resolves to it.
TEST(Completion, WikiLinksOfferModulesThenDocumentedNames) {
    LinkPackages w;
    struct Case {
        const char* name;
        const char* line;
        std::vector<std::string> labels;
    };
    // Unlike headings, links are filtered by what was typed. In "[[pkg.util#pa" the part before
    // "#" must name a module exactly and "pa" is the prefix for its names, which leaves "pack" and
    // "parse" but not "render". Results come sorted, so "pack" precedes "parse" although the
    // document has them the other way round.
    const Case cases[] = {
        {"module prefix", "see [[pkg.ut", {"pkg.utf", "pkg.util"}},
        {"empty module part", "[[", {"pkg.other", "pkg.utf", "pkg.util", "x"}},
        {"the slash form is never offered", "[[pkg/ut", {}},
        {"documented names", "see [[pkg.util#pa", {"pack", "parse"}},
        {"names in prose too, but none that would break the link",
         "[[pkg.util#",
         {"pack", "parse", "render"}},
        {"the module by its document's file", "[[pkg/util.py.md#pa", {"pack", "parse"}},
        {"the slash form of the module", "[[pkg/util#pa", {}},
        {"module must match whole", "[[pkg.ut#pa", {}},
        {"prefix is case-sensitive", "[[PKG", {}},
        {"the last link counts", "[[a]] then [[pkg.o", {"pkg.other"}},
        {"Japanese text before the link", "参照 [[pkg.o", {"pkg.other"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labels_of(complete_at_end(c.line, w.doc, &w.state)), c.labels) << c.name;
    }
    // The insert text holds the whole module id and the closing brackets, so accepting the item
    // completes the link.
    std::vector<CompletionItem> modules = complete_at_end("[[pkg.o", w.doc, &w.state);
    EXPECT_EQ(modules, (std::vector<CompletionItem>{{"pkg.other", CompletionItemKind::Module,
                                                     "qel module", "0_pkg.other", "pkg.other]]",
                                                     std::nullopt, std::nullopt}}));
    // After "#" only the name and the closing brackets are inserted, because the module part
    // already stands in the text. The module id moves into the detail.
    std::vector<CompletionItem> names = complete_at_end("[[pkg.utf#", w.doc, &w.state);
    EXPECT_EQ(names, (std::vector<CompletionItem>{{"parse_utf", CompletionItemKind::Function,
                                                   "Exported symbol from pkg.utf", "0_parse_utf",
                                                   "parse_utf]]", std::nullopt, std::nullopt}}));

    // Outside every package, each package offers its own; items are not merged.
    EXPECT_EQ(labels_of(complete_at_end("[[pkg.ut", fs::path("/elsewhere/n.md"), &w.state)),
              (std::vector<std::string>{"pkg.utf", "pkg.util", "pkg.util"}));

    // A closed link is no link context; without state a link context has nothing to offer.
    EXPECT_EQ(labels_of(complete_at_end("[[a]] and more", w.doc, &w.state)), template_labels);
    EXPECT_TRUE(complete_at_end("[[pkg", w.doc, nullptr).empty());
}

// A table row offers nine columns and then the six templates, so this context adds to the fallback
// list instead of replacing it. Blanks before the pipe do not matter.
TEST(Completion, TableRowsOfferColumnsBeforeTheTemplates) {
    Config config;
    // The summary column occurs twice, at index 4 and at index 8, and the override renames both.
    // They remain separate items even though their labels are now equal.
    config.label_overrides["summary"] = "Gist";
    std::vector<CompletionItem> items = complete_at_end("  | ", std::nullopt, nullptr, config);
    std::vector<std::string> expected = {"From",      "Target", "Symbols",    "Via", "Gist",
                                         "Reference", "Name",   "Visibility", "Gist"};
    expected.insert(expected.end(), template_labels.begin(), template_labels.end());
    EXPECT_EQ(labels_of(items), expected);
    // A column item carries neither a sort text nor an insert text, so only its label and detail
    // reach the client.
    EXPECT_EQ(items[0], (CompletionItem{"From", CompletionItemKind::Field,
                                        "Import source: builtin, external, package, workspace, "
                                        "internal",
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(items[8].detail, "Brief description of the exported symbol");
}

// The suffix `.py.md` makes python the document's own language. Its fence names sort under "0_"
// and other languages under "1_", which puts "py3" ahead of "rs" whatever the alphabet says.
TEST(Completion, CodeFenceLanguagesPreferTheDocumentsOwn) {
    CompletionPackage pkg;
    const fs::path doc = pkg.path(".qel/source/net/client.py.md");
    // Blanks around the backticks are accepted, so an indented fence with trailing spaces still
    // counts as one.
    std::vector<CompletionItem> items = complete_at_end("text\n  ```   ", doc, &pkg.state());
    std::vector<std::string> expected = {"py", "py3", "rs"};
    expected.insert(expected.end(), template_labels.begin(), template_labels.end());
    EXPECT_EQ(labels_of(items), expected);
    // The label is the fence name, while the detail gives the language's own name. Preselect is
    // set here and explicitly false, not unset, for the foreign language below.
    EXPECT_EQ(items[0], (CompletionItem{"py", CompletionItemKind::EnumMember, "python", "0_py",
                                        std::nullopt, std::nullopt, true}));
    EXPECT_EQ(items[1].sort_text, "0_py3");
    EXPECT_EQ(items[2], (CompletionItem{"rs", CompletionItemKind::EnumMember, "rust", "1_rs",
                                        std::nullopt, std::nullopt, false}));

    // Text after the backticks, or fewer than three, is no fence context.
    EXPECT_EQ(labels_of(complete_at_end("```py", doc, &pkg.state())), template_labels);
    // Two backticks fall through to the templates, just as a fence with text behind it does.
    EXPECT_EQ(labels_of(complete_at_end("``", doc, &pkg.state())), template_labels);
}

// Fence names can also come from configuration keys. The state is null, so the rust descriptor has
// to be found by walking up from the document's path, whose `notes` directory is not created.
TEST(Completion, CodeFenceLanguagesIncludeConfiguredLanguages) {
    // Outside every package the descriptors are found above the document.
    TempDir dir;
    dir.write(".qel/descriptors/languages/rust.toml",
              testing::descriptor_toml(testing::lang("rust", {"rs"}, {}, "rs")));
    Config config;
    // "zz" stands in both maps and "aa" only in one: the union must contain each once, and sorted
    // together with the descriptor's "rs" it reads aa, rs, zz.
    config.adapters["zz"] = true;
    config.quality["aa"] = QualityConfig{};
    config.quality["zz"] = QualityConfig{};
    std::vector<CompletionItem> items =
        complete_at_end("```", dir.path() / "notes" / "x.md", nullptr, config);
    // Guards the `resize`, which would otherwise pad a short list with default items. The cut
    // drops whatever follows the languages.
    ASSERT_GE(items.size(), 3u);
    items.resize(3);
    EXPECT_EQ(labels_of(items), (std::vector<std::string>{"aa", "rs", "zz"}));
    // A language known only from configuration has no descriptor to name it, so its key serves as
    // the detail as well.
    EXPECT_EQ(items[2].detail, "zz");
    EXPECT_EQ(items[2].preselect, false);
}

// The six templates keep their list positions whatever the document is; preference shows only in
// the sort text, where "8_" goes ahead of "9_". The bodies change with the document: fence name
// and comment placeholder follow its language, and section lists follow its kind.
TEST(Completion, TemplatesFollowTheDocumentAndItsLanguage) {
    CompletionPackage pkg;
    const fs::path source_doc = pkg.path(".qel/source/net/client.py.md");
    std::vector<CompletionItem> items = complete_at_end("", source_doc, &pkg.state());
    // Fatal, since the checks below index up to item 5 and dereference optional insert texts.
    ASSERT_EQ(labels_of(items), template_labels);
    EXPECT_EQ(sort_texts_of(items),
              (std::vector<std::string>{"8_impl_template", "9_test_template", "9_overview_template",
                                        "9_root_module_template", "9_code_block", "9_section"}));
    // Both the fence name "py" and the "#" in `${4:# implementation}` come from the python
    // descriptor that the fixture wrote.
    EXPECT_EQ(items[0], (CompletionItem{
                            "qel: New Impl Document", CompletionItemKind::Snippet,
                            "Phase 07 `qel new impl` template", "8_impl_template",
                            "## Purpose\n\n${1:Describe the module purpose}\n\n## Contract\n\n${2:"
                            "Define behavior, constraints, and boundaries}\n\n## API\n\n${3:"
                            "Describe the public API in prose. Keep import/export details in the "
                            "source block.}\n\n## Source\n\n```py\n${4:# implementation}\n```\n\n"
                            "## Cases\n\n- ${5:Describe expected behavior}\n",
                            InsertTextFormat::Snippet, std::nullopt}));
    EXPECT_EQ(items[1].detail, "Tableless authoring-v2 test document");
    EXPECT_EQ(items[1].insert_text,
              "## Purpose\n\n${1:Describe the verification goal}\n\n## Covers\n\n- "
              "${2:module.id}\n\n## Cases\n\n- ${3:Describe the test case}\n\n## Test\n\n"
              "```py\n${4:# test code}\n```\n");
    EXPECT_EQ(items[2].insert_text,
              "## Purpose\n\n${1:Describe the directory-level hierarchy and authoring "
              "intent.}\n\n## Architecture\n\n${2:Summarize how markdown files in this directory "
              "are organized.}\n\n## Rules\n\n- ${3:Keep one markdown document per feature or "
              "verification target.}\n- ${4:Link to nearby source or test docs instead of "
              "duplicating detail.}\n");
    EXPECT_EQ(items[3].detail, "Phase 07 `qel new root-module` template");
    EXPECT_EQ(items[3].insert_text,
              "## Purpose\n\n${1:Describe the package or directory root module surface.}\n\n## "
              "Contract\n\n- ${2:Describe stable exports, re-exports, and entrypoint "
              "constraints.}\n\n## API\n\n${3:Describe public exports, re-exports, and package "
              "entrypoint behavior in prose.}\n\n${4:Add a `Source` section only when this root "
              "module owns runtime behavior, and keep import or export declarations in that code "
              "block instead of duplicate metadata tables.}\n");
    EXPECT_EQ(items[4],
              (CompletionItem{"qel: Code Block", CompletionItemKind::Snippet,
                              "Add a new code block", "9_code_block", "```py\n${1:# code}\n```\n",
                              InsertTextFormat::Snippet, std::nullopt}));
    EXPECT_EQ(items[5].detail, "Add a new authoring-v2 section");
    // `${1|a,b|}` is the snippet form for a choice, and it offers the same five headings in the
    // same order as "##" does in a source document.
    EXPECT_EQ(items[5].insert_text, "## ${1|Purpose,Contract,API,Source,Cases|}\n\n${2:Content}\n");

    // A test document: its own template first, its section list, and a bare fence when its
    // language is unknown.
    items = complete_at_end("x", pkg.path(".qel/test/net/client.md"), &pkg.state());
    // The impl template drops back to "9_" and the test template takes "8_", yet their indexes
    // stay 0 and 1.
    EXPECT_EQ(items[0].sort_text, "9_impl_template");
    EXPECT_EQ(items[1].sort_text, "8_test_template");
    // No language, so no comment syntax: the blocks get no placeholder line.
    EXPECT_EQ(items[1].insert_text,
              "## Purpose\n\n${1:Describe the verification goal}\n\n## Covers\n\n- "
              "${2:module.id}\n\n## Cases\n\n- ${3:Describe the test case}\n\n## Test\n\n"
              "```\n```\n");
    EXPECT_EQ(items[4].insert_text, "```\n```\n");
    EXPECT_EQ(items[5].insert_text, "## ${1|Purpose,Covers,Cases,Test|}\n\n${2:Content}\n");

    // A language whose descriptor names no line comment gets no placeholder line either.
    items = complete_at_end("x", pkg.path(".qel/source/lib.rs.md"), &pkg.state());
    // The suffix `.rs.md` still selects the fence name, so the block has "rs" but no tab stop
    // between its fences.
    EXPECT_EQ(items[4].insert_text, "```rs\n```\n");
    EXPECT_NE(items[0].insert_text->find("## Source\n\n```rs\n```\n\n## Cases"), std::string::npos)
        << *items[0].insert_text;

    // Without a path neither document kind is preferred.
    items = complete_at_end("", std::nullopt, nullptr);
    EXPECT_EQ(items[0].sort_text, "9_impl_template");
    EXPECT_EQ(items[1].sort_text, "9_test_template");
    EXPECT_EQ(items[5].insert_text,
              "## ${1|Purpose,Contract,API,Source,Covers,Cases,Test|}\n\n${2:Content}\n");

    // The package source overview gets the managed headings in its overview template.
    items = complete_at_end("", pkg.path(".qel/source/overview.md"), &pkg.state());
    // The metadata table takes tab stops 3 and 4, so the rules continue at 5. The two dependency
    // tables consist of headers only and hold no stop.
    EXPECT_EQ(items[2].insert_text,
              "## Purpose\n\n${1:Describe the package-level source hierarchy and authoring "
              "intent.}\n\n## Architecture\n\n${2:Markdown files in this directory describe "
              "package and source hierarchy rules.}\n\n### Package Summary\n\n| Name | Version |\n"
              "| --- | --- |\n| ${3:package-name} | ${4:0.1.0} |\n\n### Dependencies\n\n| Name | "
              "Version | Summary |\n| --- | --- | --- |\n\n### Dev Dependencies\n\n| Name | "
              "Version | Summary |\n| --- | --- | --- |\n\n## Rules\n\n- ${5:Keep package or "
              "directory root API notes in the root module doc.}\n- ${6:Add source code blocks "
              "there only when the root module owns runtime behavior.}\n- ${7:Keep one source md "
              "per feature.}\n");
}

// An override changes the visible label and the inserted heading, but not the key in the sort
// text: "Zweck" still sorts as "00_purpose", so renaming cannot reorder the sections.
TEST(Completion, LabelOverridesRenameHeadingsAndTemplates) {
    Config config;
    config.label_overrides["purpose"] = "Zweck";
    std::vector<CompletionItem> items = complete_at_end("## ", std::nullopt, nullptr, config);
    EXPECT_EQ(items[0].label, "Zweck");
    EXPECT_EQ(items[0].insert_text, "Zweck\n\n");
    EXPECT_EQ(items[0].sort_text, "00_purpose");
    items = complete_at_end("", std::nullopt, nullptr, config);
    // Ten characters cover exactly the first heading and its blank line: two hashes, a space, five
    // letters and two line breaks.
    EXPECT_EQ(items[0].insert_text->substr(0, 10), "## Zweck\n\n");

    // Inside a package its effective configuration wins over the one passed in.
    CompletionPackage pkg;
    // Replaces the empty file from the fixture before completions are requested. `config` still
    // says "Zweck" when it is passed in below, so "Ziel" can only come from the package.
    pkg.dir().write("qel.config.toml", "[labels]\npurpose = \"Ziel\"\n");
    items = complete_at_end("## ", pkg.path(".qel/test/a.md"), &pkg.state(), config);
    EXPECT_EQ(items[0].label, "Ziel");
}

// The item count alone tells which context answered: 7 is the general heading list, 9 + 6 the
// table columns with the templates, 6 the templates, and 0 no answer. Only text before the cursor
// counts, so column 0 of the heading line gives templates.
TEST(Completion, CursorLineAndColumn) {
    const std::string text = "## Purpose\r\n| a |\n";
    struct Case {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        std::size_t count;
    };
    const Case cases[] = {
        {"heading, cursor after the hashes", 0, 2, 7},
        {"a column past the end is the whole line", 0, 99, 7},
        {"the carriage return is not part of the line", 1, 99, 9 + 6},
        {"cursor before the hashes", 0, 0, 6},
        {"the empty line after the final line break", 2, 0, 6},
        {"past the end of the document", 3, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(provide_completions(text, c.line, c.character, std::nullopt, {}, nullptr).size(),
                  c.count)
            << c.name;
    }
    // An empty document still offers the skeletons.
    EXPECT_EQ(labels_of(provide_completions("", 0, 0, std::nullopt, {}, nullptr)), template_labels);
    // A column inside a multi-byte character falls back to the character's start.
    EXPECT_EQ(provide_completions("##日本", 0, 3, std::nullopt, {}, nullptr).size(), 7u);
    // The first character after the brackets covers bytes 2 to 4, so column 4 falls back to 2 and
    // leaves "[[". That is an open link, and without a state it offers nothing; an ordinary line
    // would have given the six templates.
    EXPECT_EQ(provide_completions("[[日本", 0, 4, std::nullopt, {}, nullptr).size(), 0u);
}

// Runs requests through a server whose state is filled directly, without sending any open
// notifications.
TEST(CompletionHandler, AnswersOpenDocumentsOnlyWithUtf16Columns) {
    qel::testing::InMemoryServer in_memory;
    QelLanguageServer& server = in_memory.server;
    LinkPackages w;
    WorkspaceState& state = server.shared_state()->state;
    // Assigned before the open files are added, because it replaces the whole state and would
    // discard them otherwise.
    state = w.state;
    // The same string is the key in `open_files` and the URI in the request, so the lookup matches
    // without any normalising.
    const std::string uri = *rpc::path_to_uri(w.doc);
    state.open_files[uri] = OpenFile{uri, w.doc, "# X\n説明 [[pkg.ut", {}, 1, 1};
    // An untitled document has an empty path and belongs to no package, so it must be served from
    // its text alone.
    state.open_files["untitled:1"] = OpenFile{"untitled:1", "", "| ", {}, 1, 2};

    // Builds the parameters in their protocol form and checks that no error came back, so a null
    // result seen by a caller is a real answer and not a failed request.
    auto request = [&](const std::string& u, std::uint32_t line, std::uint32_t character) {
        rpc::Json params = {{"textDocument", {{"uri", u}}},
                            {"position", {{"line", line}, {"character", character}}}};
        rpc::Reply reply = handle_completion(server, params);
        EXPECT_FALSE(reply.error);
        return reply.result;
    };
    // "説明 " is three UTF-16 units and seven bytes.
    rpc::Json links = request(uri, 1, 11);
    // Column 11 is the three units before the link plus the eight of "[[pkg.ut". Read as bytes it
    // would stop after "[[pk", and the shorter prefix would let "pkg.other" in as well.
    ASSERT_TRUE(links.is_array());
    // Comparing the dumped text also fixes the key order and shows that unset fields are left out
    // instead of being written as null. Kind 9 is Module in the protocol.
    EXPECT_EQ(links.dump(), R"([{"label":"pkg.utf","kind":9,"detail":"qel module",)"
                            R"("sortText":"0_pkg.utf","insertText":"pkg.utf]]"},)"
                            R"({"label":"pkg.util","kind":9,"detail":"qel module",)"
                            R"("sortText":"0_pkg.util","insertText":"pkg.util]]"}])");

    rpc::Json untitled = request("untitled:1", 0, 2);
    ASSERT_TRUE(untitled.is_array());
    // Nine columns plus six templates, as in the table test, here with the default labels.
    EXPECT_EQ(untitled.size(), 15u);
    EXPECT_EQ(untitled[0].dump(),
              R"({"label":"From","kind":5,"detail":"Import source: builtin, external, package, )"
              R"(workspace, internal"})");
    // The last item is the section template, and 2 is the protocol's value for a snippet. Its
    // preselect is unset, so the key must not appear at all.
    EXPECT_EQ(untitled[14].at("insertTextFormat"), 2);
    EXPECT_FALSE(untitled[14].contains("preselect"));

    // The path lies in a known package, but the file is not open: the reply is null, which differs
    // from the empty list an open document can get.
    EXPECT_TRUE(request(*rpc::path_to_uri(w.doc.parent_path() / "closed.md"), 0, 0).is_null());
}

} // namespace
} // namespace qel::lsp
