// Rules that read the section map: legacy tables, the split of source and test, required
// sections, documented exports and imports, and required code.

#include "core/config/config.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/rules/documented_interface.hpp"
#include "core/markdown/rules/legacy_tables.hpp"
#include "core/markdown/rules/required_sections.hpp"
#include "core/markdown/rules/source_test_split.hpp"
#include "core/markdown/sections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// Only a label for the diagnostics: the tests here never write this file, and the rules get their
// text or parsed sections as arguments.
const std::filesystem::path kDoc = ".qel/source/config.ts.md";
const LabelOverrides kNoOverrides;

// Suits only rules that report errors about the document as a whole, since it also expects that no
// line is set. The legacy table tests, which can yield warnings, look at the diagnostics directly
// instead.
std::vector<std::string> error_messages(const RunState& run_state) {
    std::vector<std::string> out;
    for (const auto& diagnostic : run_state.diagnostics) {
        EXPECT_EQ(diagnostic.severity, Severity::Error) << diagnostic.message;
        EXPECT_EQ(diagnostic.path, kDoc) << diagnostic.message;
        EXPECT_FALSE(diagnostic.line.has_value()) << diagnostic.message;
        out.push_back(diagnostic.message);
    }
    return out;
}

TEST(LegacyTables, ReportsTablesInImportsThenExportsWithThePolicySeverity) {
    // Exports stands first and holds two tables, so the text can show both that the report has its
    // own order, Imports before Exports, and that a section is reported once however many tables
    // it has. The line "see below" shows that a table need not open its section.
    const std::string_view text = "## Exports\n| name | summary |\n|---|---|\n| a | b |\n\n"
                                  "| more | tables |\n| --- | --- |\n"
                                  "## Imports\nsee below\n| from | target |\n|---|---|\n";
    SectionMap sections = sections_with_labels_for_doc(text, kNoOverrides, false);
    struct Case {
        DiagnosticPolicy policy;
        std::vector<Diagnostic> expected;
    };
    // The policy changes the severity but not the message. Allow reports nothing at all, rather
    // than a finding of lower severity.
    const Case cases[] = {
        {DiagnosticPolicy::Warn,
         {Diagnostic::warning(kDoc, "legacy table metadata in ## Imports is deprecated"),
          Diagnostic::warning(kDoc, "legacy table metadata in ## Exports is deprecated")}},
        {DiagnosticPolicy::Error,
         {Diagnostic::error(kDoc, "legacy table metadata in ## Imports is deprecated"),
          Diagnostic::error(kDoc, "legacy table metadata in ## Exports is deprecated")}},
        {DiagnosticPolicy::Allow, {}},
    };
    for (const auto& c : cases) {
        RunState run_state;
        check_legacy_tables(kDoc, sections, c.policy, run_state);
        EXPECT_EQ(run_state.diagnostics, c.expected) << diagnostic_policy_name(c.policy);
    }
}

TEST(LegacyTables, NeedsAPipeLineOverADashedLine) {
    // Each text lacks one condition: a dashed line, the three dashes in a row, a section that the
    // rule looks at, or a section at all. Leaving out the first condition in Exports and Imports
    // together shows that neither a list nor a lone pipe line is enough.
    const std::string_view texts[] = {
        "## Exports\n- a list\n## Imports\n| only | a pipe line |\nno dashes\n",
        "## Exports\n| a |\n|:-:|\n", // colons and single dashes hold no "---"
        "## Purpose\n| a |\n|---|\n", // tables elsewhere are fine
        "| a |\n|---|\n",             // no sections at all
    };
    for (std::string_view text : texts) {
        RunState run_state;
        check_legacy_tables(kDoc, sections_with_labels_for_doc(text, kNoOverrides, false),
                            DiagnosticPolicy::Error, run_state);
        EXPECT_TRUE(run_state.diagnostics.empty()) << text;
    }
    RunState run_state;
    // The match is looser than a real table. "Uses" is another title for Imports, the pipe line
    // may be indented, and the line below it only has to contain "---", so "- --- -" is enough.
    check_legacy_tables(
        kDoc, sections_with_labels_for_doc("## Uses\n  | x |\n- --- -\n", kNoOverrides, false),
        DiagnosticPolicy::Warn, run_state);
    EXPECT_EQ(run_state.diagnostics.size(), 1u);
}

// The document kind decides which section may not hold code: Test in a source document, Source in
// a test document. The first two cases use the same text and differ only in is_test, so the change
// of finding comes from that flag alone.
TEST(SourceTestSplit, KeepsEachKindOfCodeInItsDocument) {
    struct Case {
        std::string_view name;
        std::string_view text;
        bool is_test;
        std::vector<std::string> expected;
    };
    // Code means a fenced block with something in it or an old statement table; a block holding
    // only blanks counts as none. "Implementation" follows the document kind, so in a test
    // document it is Test and its code is allowed.
    const Case cases[] = {
        {"test code in a source document",
         "## Source\n```\na\n```\n## Test\n```\nt\n```\n",
         false,
         {"source md must not contain generated test code in ## Test"}},
        {"source code in a test document",
         "## Source\n```\na\n```\n## Test\n```\nt\n```\n",
         true,
         {"test md must not contain generated source code in ## Source"}},
        {"a legacy statement table counts as code",
         "## Source\n| statement |\n|---|\n| `x = 1` |\n## Cases\n",
         true,
         {"test md must not contain generated source code in ## Source"}},
        {"Implementation is Test in a test document", "## Implementation\n```\nt\n```\n", true, {}},
        {"blank blocks are no code", "## Test\n```\n  \n```\n", false, {}},
        {"sections without code", "## Test\nprose\n## Source\nprose\n", true, {}},
    };
    for (const auto& c : cases) {
        RunState run_state;
        // The sections and the code blocks must be built with the same is_test that the rule gets.
        // With a different value "Implementation" would be filed under the other section and the
        // rule would judge the wrong code.
        check_source_test_split(
            kDoc, c.is_test, sections_with_labels_for_doc(c.text, kNoOverrides, c.is_test),
            code_fence_blocks_by_section_for_doc(c.text, kNoOverrides, c.is_test), run_state);
        EXPECT_EQ(error_messages(run_state), c.expected) << c.name;
    }
}

TEST(RequiredSections, ListsMissingSectionsInLowerCase) {
    struct Case {
        DocProfile profile;
        std::string_view text;
        std::vector<std::string> expected;
    };
    // Findings follow the order of the rule and not of the document: the overview case has Exports
    // before Uses but is told about Imports first. Missing sections come before forbidden ones.
    // Implementations and specs need only Contract, and in an overview the title "Overview" fills
    // the place of Purpose.
    const Case cases[] = {
        {DocProfile::Impl, "## Source\n", {"impl md requires ## contract"}},
        {DocProfile::Spec, "## Purpose\n", {"spec md requires ## contract"}},
        {DocProfile::Spec, "## 仕様\n", {}},
        {DocProfile::Test,
         "## Source\n",
         {"test md requires ## covers", "test md requires ## cases"}},
        {DocProfile::Test, "## 対象\n## ケース\n", {}},
        {DocProfile::Overview,
         "## Exports\n## Uses\n",
         {"overview md requires ## purpose", "overview md requires ## architecture",
          "overview md requires ## rules", "overview md must not contain ## Imports",
          "overview md must not contain ## Exports"}},
        {DocProfile::Overview, "## Overview\n## Architecture\n## Rules\n", {}},
        {DocProfile::Impl, "## Contract\n## Imports\n## Exports\n", {}},
    };
    for (const auto& c : cases) {
        RunState run_state;
        // The sections are read as those of a source document for each profile, the test ones
        // included. This does not disturb the cases, since none of them uses the title
        // "Implementation", whose meaning depends on the document kind.
        check_required_sections(
            kDoc, c.profile, sections_with_labels_for_doc(c.text, kNoOverrides, false), run_state);
        EXPECT_EQ(error_messages(run_state), c.expected) << c.text;
    }
}

TEST(CodeRequired, OnlyForDocumentsThatGenerateCode) {
    struct Case {
        DocProfile profile;
        std::string_view all_code;
        bool reported;
    };
    // Code made of blanks and line ends counts as no code. Specs and overviews may be without it,
    // and a test document gets the same "implementation md" wording as an implementation.
    const Case cases[] = {
        {DocProfile::Impl, "", true},      {DocProfile::Test, " \n\n", true},
        {DocProfile::Impl, "x\n", false},  {DocProfile::Spec, "", false},
        {DocProfile::Overview, "", false},
    };
    for (const auto& c : cases) {
        RunState run_state;
        check_code_required(kDoc, c.profile, c.all_code, run_state);
        std::vector<std::string> expected;
        if (c.reported) {
            expected.push_back("implementation md requires at least one code block");
        }
        EXPECT_EQ(error_messages(run_state), expected) << doc_profile_name(c.profile);
    }
}

TEST(EmptyTableCell, BlankDashOrOnlyBackticks) {
    // A cell says nothing when it is blank, a single dash, or backticks with nothing or just a
    // dash between them. Blanks around the backticks are ignored.
    for (std::string_view cell : {"", "  ", "-", " `-` ", "``", "```"}) {
        EXPECT_TRUE(is_empty_table_cell(cell)) << cell;
    }
    // Blanks inside the backticks are kept, so "` - `" has content while " `-` " above has none.
    // Two dashes are content too, since only a single one stands for an empty cell.
    for (std::string_view cell : {"a", "--", "`x`", "- x", "` - `", "`` ` ``"}) {
        EXPECT_FALSE(is_empty_table_cell(cell)) << cell;
    }
}

// Runs the export rule on one text and returns its messages. The rule takes both the raw text and
// the sections parsed from it, so they have to come from the same string; building them together
// here ensures that.
std::vector<std::string> export_findings(std::string_view text, DocProfile profile,
                                         bool is_root_module = false) {
    RunState run_state;
    check_documented_exports(kDoc, text, profile, is_root_module,
                             sections_with_labels_for_doc(text, kNoOverrides, false), run_state);
    return error_messages(run_state);
}

TEST(DocumentedExports, ChecksSummariesAndSharedDefinitions) {
    // The shared head of the cases. Each "rest" starts with table rows, directly below the dashed
    // line, and may go on with further sections.
    const std::string_view table = "## Exports\n"
                                   "| Name | Summary |\n"
                                   "|------|---------|\n";
    struct Case {
        std::string_view name;
        std::string rest;
        DocProfile profile;
        std::vector<std::string> expected;
    };
    // Rows are checked from top to bottom, and within a row the summary comes before the
    // definition, so a missing summary does not hide a missing definition. The row "| load |" has
    // no second cell, which counts as an empty summary. A row whose name cell is empty is passed
    // over. Specs accept a definition in any section, implementations want it in Source with code
    // after it, tests need only the summary, and overviews are not checked.
    const Case cases[] = {
        {"well documented implementation",
         "| `parse` | Reads it |\n## Source\n##### parse\nParses.\n```ts\nx\n```\n",
         DocProfile::Impl,
         {}},
        {"missing summary, then the definition is still checked",
         "| parse | `-` |\n| load |\n",
         DocProfile::Spec,
         {"export `parse` requires a non-empty Summary",
          "export `parse` requires a matching H5 shared definition",
          "export `load` requires a non-empty Summary",
          "export `load` requires a matching H5 shared definition"}},
        {"names that say nothing are skipped entirely",
         "| - | |\n| `` | |\n|  |  |\n",
         DocProfile::Impl,
         {}},
        {"definition without prose",
         "| Parse Config | s |\n## Contract\n##### Parse Config\n| a table |\n\n##### Next\nx\n",
         DocProfile::Spec,
         {"export `Parse Config` H5 shared definition requires explanatory prose"}},
        {"backticks around the name keep the slug",
         "| `Parse Config` | s |\n## Contract\n##### parse config\nProse.\n",
         DocProfile::Spec,
         {}},
        {"a spec may define exports anywhere",
         "| a | s |\n## Contract\n##### a\nProse.\n",
         DocProfile::Spec,
         {}},
        {"an implementation defines exports in Source",
         "| a | s |\n## Contract\n##### a\nProse.\n```ts\nx\n```\n",
         DocProfile::Impl,
         {"export `a` H5 shared definition must be in ## Source before its code block"}},
        {"raw title is compared, so an alias of Source does not do",
         "| a | s |\n## 実装\n##### a\nProse.\n```ts\nx\n```\n",
         DocProfile::Impl,
         {"export `a` H5 shared definition must be in ## Source before its code block"}},
        {"definition in Source without code",
         "| a | s |\n## Source\n##### a\nProse.\n##### b\n```ts\nx\n```\n",
         DocProfile::Impl,
         {"export `a` H5 shared definition must be followed by its Source code block"}},
        {"a test only needs summaries",
         "| a | |\n| b | s |\n",
         DocProfile::Test,
         {"export `a` requires a non-empty Summary"}},
        {"an overview is not checked", "| a | |\n", DocProfile::Overview, {}},
        {"the later of two definitions with one slug counts",
         "| a | s |\n## Source\n##### a\nProse.\n```ts\nx\n```\n## Contract\n##### A\nMore.\n",
         DocProfile::Impl,
         {"export `a` H5 shared definition must be in ## Source before its code block"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(export_findings(std::string(table) + c.rest, c.profile), c.expected) << c.name;
    }
}

TEST(DocumentedExports, RootModulesAndTablelessSectionsNeedNoDefinitions) {
    // Row b has a summary but no H5 definition and gives no finding, while row a is still
    // reported. A root module is therefore freed from the definitions but not from the summaries.
    EXPECT_EQ(export_findings("## Exports\n| name | summary |\n|---|---|\n| a | |\n| b | s |\n",
                              DocProfile::Impl, true),
              std::vector<std::string>{"export `a` requires a non-empty Summary"});
    // With no table under Exports, no name column in it, or the table in another section, there
    // are no names to check. Each of these would otherwise be reported, since none has an H5
    // definition.
    EXPECT_TRUE(export_findings("## Exports\n- a: no table\n", DocProfile::Impl).empty());
    EXPECT_TRUE(export_findings("## Exports\n| summary |\n|---|\n| s |\n", DocProfile::Impl)
                    .empty()); // no name column
    EXPECT_TRUE(export_findings("## Source\n| name |\n|---|\n| a |\n", DocProfile::Impl).empty());
}

// An import needs a reference when its From cell is exactly internal, workspace or package. The
// comparison is on the raw cell: "Package" with a capital or the word in backticks does not match,
// and such a row is left alone.
TEST(DocumentedImports, InternalImportsNeedAReference) {
    struct Case {
        std::string_view name;
        std::string_view rows;
        std::vector<std::string> expected;
    };
    // The target goes into the message as written, so a cell that already has backticks shows up
    // with two on each side, and an empty target leaves an empty pair. References made of nothing,
    // a dash or bare backticks count as missing.
    const Case cases[] = {
        {"package import without reference",
         "| package | `config` | |\n",
         {"import ``config`` requires a Markdown Reference link"}},
        {"each internal origin",
         "| internal | a | - |\n| workspace | b | `` |\n| package | c | [[c]] |\n",
         {"import `a` requires a Markdown Reference link",
          "import `b` requires a Markdown Reference link"}},
        {"backticks around the origin prevent the match", "| `package` | a | |\n", {}},
        {"external origins need nothing", "| npm | lodash | |\n| Package | x | |\n", {}},
        {"a target alone is not enough without the origin", "| - | a | |\n", {}},
        {"an origin without target still needs a reference",
         "| internal | | |\n",
         {"import `` requires a Markdown Reference link"}},
    };
    for (const auto& c : cases) {
        // The header is fixed and names the columns, so a case supplies only its rows, with the
        // cells in the order from, target, reference.
        std::string text =
            "## Imports\n| From | Target | Reference |\n|---|---|---|\n" + std::string(c.rows);
        RunState run_state;
        check_documented_imports(kDoc, sections_with_labels_for_doc(text, kNoOverrides, false),
                                 run_state);
        EXPECT_EQ(error_messages(run_state), c.expected) << c.name;
    }
}

} // namespace
} // namespace qel
