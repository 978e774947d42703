// The whole rule set over one document: order, switches, descriptors and the covers result.

#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/rules/validate_doc.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

// One language whose statements may continue with "catch" or "else" after a ";", and whose
// "index" documents are root modules.
constexpr std::string_view kDescriptor = R"(id = "ts"
aliases = ["typescript"]
match_suffixes = ["ts"]
[language]
primary_ext = "ts"
root_module_markdown_names = ["index"]
[files.source]
extension = "ts"
[files.test]
extension = "ts"
[syntax]
code_block_merge_prefixes = ["catch", "else"]
)";

// Gives each test its own workspace on disk with one language descriptor. Tests adjust
// package.config and then call run; googletest builds a new fixture object for each test, so such
// changes do not carry over to the next.
class DocRules : public ::testing::Test {
protected:
    // The descriptor has to be on disk before the first run, because run looks up the language
    // under this folder. The members are already constructed here, so dir.path() is valid.
    DocRules() {
        dir.write(".qel/descriptors/languages/ts.toml", kDescriptor);
        package.root = dir.path();
    }

    // Builds the path only; the file appears when run writes it. The folder is part of the setup,
    // as links in a document are looked up relative to it.
    std::filesystem::path source_doc(std::string_view name) const {
        return dir.path() / ".qel/source" / name;
    }

    // Holds copies of what one run produced, so a test can still inspect them after the RunState
    // inside run is gone.
    struct Outcome {
        std::vector<Diagnostic> diagnostics;
        std::vector<std::string> covers;

        // Keeps the order of the diagnostics, so comparing whole vectors also checks the order in
        // which the rules ran.
        std::vector<std::string> messages() const {
            std::vector<std::string> out;
            for (const auto& d : diagnostics) {
                out.push_back(d.message);
            }
            return out;
        }
    };

    // Writes the document (linked files are looked up next to it) and validates it under the
    // fixture's descriptors.
    Outcome run(const std::filesystem::path& path, std::string_view text, bool is_test = false,
                const Lang& lang = "ts") const {
        // The folder object writes by relative path while the validator gets the full one, so the
        // prefix is taken off here. A second run with the same path replaces the earlier text.
        dir.write(path.lexically_relative(dir.path()), text);
        RunState run_state;
        // The validation runs inside the callback, so that descriptors are looked up in the test's
        // folder, and its result is handed through. The callback fills run_state by reference,
        // which is why the diagnostics can be read once the call is over.
        std::vector<std::string> covers = with_workspace_descriptor_root(dir.path(), [&] {
            return validate_doc_text(package, is_test, lang, path, text, run_state);
        });
        return {run_state.diagnostics, covers};
    }

    qel::testing::TempDir dir;
    Package package;
};

// Trips every rule but 8 and 11 once, in an order unlike the order of the rules.
constexpr std::string_view kEveryRule = "# Client\n"                      // 1
                                        "## Purpose\n"                    // 2
                                        "See [the notes](gone.md).\n"     // 3
                                        "## Purpose\n"                    // 4
                                        "## Imports\n"                    // 5
                                        "| from | target | reference |\n" // 6
                                        "|---|---|---|\n"                 // 7
                                        "| package | util | |\n"          // 8
                                        "## Exports\n"                    // 9
                                        "| name | summary |\n"            // 10
                                        "|---|---|\n"                     // 11
                                        "| parse | |\n"                   // 12
                                        "## Test\n"                       // 13
                                        "```ts\n"                         // 14
                                        "check(\n"                        // 15
                                        "```\n"                           // 16
                                        "## Source\n"                     // 17
                                        "```ts\n"                         // 18
                                        "x)\n"                            // 19
                                        "```\n"                           // 20
                                        "```ts\n"                         // 21
                                        "never closed\n";                 // 22

const std::string kUnterminated = "unterminated code fence opened at line 21";
const std::string kDuplicate =
    "duplicate H2 section `Purpose`: first defined at line 2, repeated at line 4";
const std::string kMissingLink = "Markdown link target does not exist: `gone.md`";
const std::string kContinued = "code block starting at line 19 appears to continue the previous "
                               "code block; merge the blocks or split at a top-level logical "
                               "boundary";
const std::string kLegacyImports = "legacy table metadata in ## Imports is deprecated";
const std::string kLegacyExports = "legacy table metadata in ## Exports is deprecated";
const std::string kSplit = "source md must not contain generated test code in ## Test";
// The document counts as an implementation because its Source section holds code; without that
// code the message would speak of a spec.
const std::string kContract = "impl md requires ## contract";
const std::string kSummary = "export `parse` requires a non-empty Summary";
const std::string kDefinition = "export `parse` requires a matching H5 shared definition";
const std::string kReference = "import `util` requires a Markdown Reference link";

TEST_F(DocRules, RunsTheRulesInOrderWithTheirSeverities) {
    Outcome outcome = run(source_doc("net/client.ts.md"), kEveryRule);
    EXPECT_EQ(outcome.messages(),
              (std::vector<std::string>{kUnterminated, kDuplicate, kMissingLink, kContinued,
                                        kLegacyImports, kLegacyExports, kSplit, kContract, kSummary,
                                        kDefinition, kReference}));
    for (const auto& d : outcome.diagnostics) {
        // Searching backwards from position 0 can match only at the start, so this tests whether
        // the message begins with "legacy". Those two are warnings under the default policy and
        // the others are errors.
        Severity expected = d.message.rfind("legacy", 0) == 0 ? Severity::Warning : Severity::Error;
        EXPECT_EQ(d.severity, expected) << d.message;
        EXPECT_EQ(d.path, source_doc("net/client.ts.md")) << d.message;
        // The open fence and the link point at themselves; the rest is about the document.
        bool placed = d.message == kUnterminated || d.message == kMissingLink;
        EXPECT_EQ(d.line.has_value(), placed) << d.message;
    }
    // Reading index 0 relies on the fence finding being first, as the comparison of messages above
    // expects.
    EXPECT_EQ(outcome.diagnostics[0].line, std::optional<unsigned>(21));
    EXPECT_TRUE(outcome.covers.empty());
}

TEST_F(DocRules, EachSwitchSilencesItsRules) {
    struct Case {
        std::string_view name;
        std::function<void(Config&)> change;
        std::vector<std::string> silenced;
    };
    // Each case names the messages that must vanish. The documented_exports switch covers the
    // import reference as well as both export findings. The code_block_required case expects no
    // change because the document has code, and none of these switches removes the finding about
    // the continued block.
    const Case cases[] = {
        {"code_fence_integrity",
         [](Config& c) { c.code_fence_integrity = false; },
         {kUnterminated}},
        {"duplicate_sections", [](Config& c) { c.duplicate_sections = false; }, {kDuplicate}},
        {"markdown_links", [](Config& c) { c.markdown_links = false; }, {kMissingLink}},
        {"legacy_tables allow",
         [](Config& c) { c.legacy_tables = DiagnosticPolicy::Allow; },
         {kLegacyImports, kLegacyExports}},
        {"split_source_and_test", [](Config& c) { c.split_source_and_test = false; }, {kSplit}},
        {"documented_sections", [](Config& c) { c.documented_sections = false; }, {kContract}},
        {"documented_exports",
         [](Config& c) { c.documented_exports = false; },
         {kSummary, kDefinition, kReference}},
        {"code_block_required (nothing to silence here)",
         [](Config& c) { c.code_block_required = false; },
         {}},
    };
    // The full list in the order in which the rules report. The expected result is made by
    // filtering it, so the remaining findings must also keep their order.
    const std::vector<std::string> all = {kUnterminated,  kDuplicate,     kMissingLink, kContinued,
                                          kLegacyImports, kLegacyExports, kSplit,       kContract,
                                          kSummary,       kDefinition,    kReference};
    for (const auto& c : cases) {
        package.config = Config{};
        // The configuration was just reset to its defaults, so one switch is off at a time.
        // Without the reset the switches would add up and later cases would lose more messages
        // than they list.
        c.change(package.config);
        std::vector<std::string> expected;
        for (const auto& message : all) {
            if (std::find(c.silenced.begin(), c.silenced.end(), message) == c.silenced.end()) {
                expected.push_back(message);
            }
        }
        EXPECT_EQ(run(source_doc("net/client.ts.md"), kEveryRule).messages(), expected) << c.name;
    }
}

TEST_F(DocRules, LegacyTablesTakeThePolicySeverity) {
    package.config.legacy_tables = DiagnosticPolicy::Error;
    Outcome outcome = run(source_doc("net/client.ts.md"), kEveryRule);
    // Under this policy the two legacy findings become errors like the rest, so a single
    // expectation fits each diagnostic.
    for (const auto& d : outcome.diagnostics) {
        EXPECT_EQ(d.severity, Severity::Error) << d.message;
    }
}

TEST_F(DocRules, ContinuationPrefixesComeFromTheDocumentsLanguage) {
    const std::string_view text = "## Contract\nc\n## Source\n"
                                  "```ts\ntry { f(); } finally {};\n```\n"
                                  "```ts\ncatch (e) {}\n```\n";
    const std::string reported = "code block starting at line 8 appears to continue the previous "
                                 "code block; merge the blocks or split at a top-level logical "
                                 "boundary";
    struct Case {
        Lang lang;
        std::vector<std::string> expected;
    };
    // The document is the same in each case, with its name ending in .ts.md, so the language
    // argument and not the file name selects the prefixes.
    const Case cases[] = {
        {"ts", {reported}},
        {"typescript", {reported}}, // an alias reaches the same descriptor
        {"zz", {}},                 // no descriptor: no prefixes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(source_doc("a.ts.md"), text, false, c.lang).messages(), c.expected) << c.lang;
    }
}

TEST_F(DocRules, RootModuleDocumentsNeedNoSharedDefinitions) {
    // The export has a summary but no H5 definition. The same text under two file names therefore
    // differs only in whether the name is listed in the descriptor's root_module_markdown_names.
    const std::string_view text = "## Contract\nc\n## Exports\n| name | summary |\n|---|---|\n"
                                  "| parse | Parses |\n";
    package.config.legacy_tables = DiagnosticPolicy::Allow;
    // "index" is a listed name, so the missing definition is accepted. The document has no code
    // either, which is allowed because it then counts as a spec.
    EXPECT_TRUE(run(source_doc("pkg/index.ts.md"), text).messages().empty());
    EXPECT_EQ(run(source_doc("pkg/other.ts.md"), text).messages(),
              std::vector<std::string>{"export `parse` requires a matching H5 shared definition"});
}

TEST_F(DocRules, ProfileFollowsTheGeneratedSourceCode) {
    // Code outside Source makes an implementation only when generation takes it.
    const std::string_view text = "## Purpose\np\n## Cases\n```ts\nx\n```\n";
    package.config.implementation_section_only = true;
    // With only the implementation section taken, the block under Cases generates nothing and the
    // document is a spec. Once the setting is off, below, the same block counts and the document
    // becomes an implementation.
    EXPECT_EQ(run(source_doc("a.ts.md"), text).messages(),
              std::vector<std::string>{"spec md requires ## contract"});
    package.config.implementation_section_only = false;
    EXPECT_EQ(run(source_doc("a.ts.md"), text).messages(),
              std::vector<std::string>{"impl md requires ## contract"});
}

TEST_F(DocRules, TestDocumentsRequireCoversCasesAndCode) {
    std::filesystem::path path = dir.path() / ".qel/test/net/client.test.md";
    // All three demands are reported in one run, sections before code. A Test section with prose
    // alone does not count as code.
    EXPECT_EQ(run(path, "## Test\nprose only\n", true).messages(),
              (std::vector<std::string>{"test md requires ## covers", "test md requires ## cases",
                                        "implementation md requires at least one code block"}));

    // Both list markers are accepted and the blank line is skipped. The link around the second
    // entry is removed but its fragment stays, so "net.server#Start" is returned although this
    // test creates no such document.
    Outcome outcome = run(path,
                          "## Covers\n- net.client\n* [[net.server#Start]]\n\n## Cases\nc\n"
                          "## Test\n```ts\nt\n```\n",
                          true);
    EXPECT_TRUE(outcome.messages().empty());
    EXPECT_EQ(outcome.covers, (std::vector<std::string>{"net.client", "net.server#Start"}));
}

TEST_F(DocRules, OverviewsMayNotDeclareImportsOrExportsButImportsAreStillChecked) {
    // The Exports row has no summary and the Imports row no reference. Only the second is
    // reported, because the export checks skip overviews and the import check does not.
    const std::string_view text = "## Purpose\np\n## Architecture\na\n## Rules\nr\n"
                                  "## Exports\n| name | summary |\n|---|---|\n| x | |\n"
                                  "## Imports\n| from | target | reference |\n|---|---|---|\n"
                                  "| workspace | shared | |\n";
    package.config.legacy_tables = DiagnosticPolicy::Allow;
    // Both the sections and the reference are named: a forbidden Imports section is still read for
    // its rows. The table policy is set to Allow above so that the two tables add no messages of
    // their own.
    EXPECT_EQ(run(source_doc("overview.md"), text, false, "md").messages(),
              (std::vector<std::string>{"overview md must not contain ## Imports",
                                        "overview md must not contain ## Exports",
                                        "import `shared` requires a Markdown Reference link"}));
}

TEST_F(DocRules, LabelOverridesNameSections) {
    package.config.label_overrides = {{"contract", "Behaviour"}};
    // A configured label is added to the built-in titles and does not replace them. "Behaviour"
    // satisfies the demand for Contract, and "Contract" itself still means the same section, so
    // the second heading is a repeat.
    EXPECT_EQ(run(source_doc("a.ts.md"), "## Behaviour\nb\n## Contract\nc\n").messages(),
              std::vector<std::string>{
                  "duplicate H2 section `Contract`: first defined at line 1, repeated at line 3"});
}

} // namespace
} // namespace qel
