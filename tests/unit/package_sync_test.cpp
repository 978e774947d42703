/*
 * Checks how the managed tables in a source overview are rendered, placed, compared with package
 * metadata and reported. The tests climb from the smallest step to the whole: tables first, then
 * the required headings and the line range of the Architecture section, then the replacement of
 * one block inside a range, then the full planned text, and at last validation against a
 * package.json on disk. Expected results are exact strings built from synced_overview(), so blank
 * lines and trailing white space count as much as words. Findings arrive through a RunState that
 * callees append to, which is why cases start with a fresh one. The fixture near the end also
 * touches state outside itself through free functions, and resets it around each test.
 */
#include "core/package/package_sync.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// Overview text is handed to the functions as a string, so here the path serves to label
// diagnostics, and messages() checks that they carry it.
const stdfs::path overview_path = "/ws/pkg/.qel/source/overview.md";

// Returns the messages in the order they were reported, so comparing with a vector checks order
// and count too. It also expects this path and error severity on each diagnostic, so it does not
// suit findings about another file; the fixture's validate() handles those.
std::vector<std::string> messages(const RunState& run_state) {
    std::vector<std::string> out;
    for (const Diagnostic& d : run_state.diagnostics) {
        EXPECT_EQ(d.path, overview_path);
        EXPECT_EQ(d.severity, Severity::Error);
        out.push_back(d.message);
    }
    return out;
}

// The last two members are the dependencies and the dev dependencies. With the latter empty, the
// synced text still carries the Dev Dependencies heading and a table of header rows without
// entries.
PackageMetadata demo_metadata() {
    return PackageMetadata{"demo", "0.3.1", {{"left-pad", "^1.3.0"}}, {}};
}

// What `qel package sync` writes for demo_metadata(), with the headings given.
std::string synced_overview(const std::string& architecture = "## Architecture",
                            const std::string& rules = "## Rules") {
    // Equality tests compare against this byte for byte: one blank line after each managed heading
    // and one after each table. The prose under the Architecture heading and the list under Rules
    // lie outside the managed blocks and must come through unchanged.
    return "# demo\n"
           "\n"
           "## Purpose\n"
           "\n"
           "Pads strings.\n"
           "\n" +
           architecture +
           "\n"
           "\n"
           "Prose before the snapshot stays.\n"
           "\n"
           "### Package Summary\n"
           "\n"
           "| Name | Version |\n"
           "| --- | --- |\n"
           "| demo | 0.3.1 |\n"
           "\n"
           "### Dependencies\n"
           "\n"
           "| Name | Version | Summary |\n"
           "| --- | --- | --- |\n"
           "| left-pad | ^1.3.0 |  |\n"
           "\n"
           "### Dev Dependencies\n"
           "\n"
           "| Name | Version | Summary |\n"
           "| --- | --- | --- |\n"
           "\n" +
           rules +
           "\n"
           "\n"
           "- Keep it small.\n";
}

// Works on its own copy, so the caller's text stays as it was. Only the first match changes, so a
// caller aiming at a later one has to pass a longer, unique piece of text.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    // Guards against a test that silently edits nothing. With no match the failure prints the text
    // sought, and the replace below then throws std::out_of_range because npos lies past the end.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST(DependencyTable, RowsFollowTheByteOrderOfTheName) {
    // With no rows the two header lines remain, each ending in a newline.
    EXPECT_EQ(dependency_table({}), "| Name | Version | Summary |\n| --- | --- | --- |\n");
    // Names sort by unsigned byte, not by alphabet or locale: Z is 0x5A, a is 0x61, z is 0x7A and
    // the accented name starts with 0xC3, which gives Zed, a, zeta and then the accented one. An
    // empty version leaves an empty cell and does not drop the row. In the escapes, the letter t
    // is no hex digit, so it ends the one before it.
    EXPECT_EQ(
        dependency_table({{"zeta", ""}, {"Zed", "1"}, {"\xc3\xa9t\xc3\xa9", "2"}, {"a", "3"}}),
        "| Name | Version | Summary |\n"
        "| --- | --- | --- |\n"
        "| Zed | 1 |  |\n"
        "| a | 3 |  |\n"
        "| zeta |  |  |\n"
        "| \xc3\xa9t\xc3\xa9 | 2 |  |\n");
}

TEST(PackageSummaryTable, HoldsNameAndVersion) {
    EXPECT_EQ(package_summary_table(demo_metadata()),
              "| Name | Version |\n| --- | --- |\n| demo | 0.3.1 |\n");
}

// ---------------------------------------------------------------------------------------------
// Required sections

TEST(SourceOverviewRequiredSections, ReportsEachMissingSectionInOrder) {
    struct Case {
        const char* name;
        std::string text;
        LabelOverrides overrides;
        std::vector<std::string> expected;
    };
    // Findings come in the order Purpose, Architecture, Rules. A heading counts when it is level
    // two, stands outside a code fence and matches the title, an accepted alias or the configured
    // label. The alias case passes without overrides, while the localised case needs its own for
    // the other two headings.
    const Case cases[] = {
        {"complete", synced_overview(), {}, {}},
        {"empty",
         "",
         {},
         {"source overview requires ## Purpose", "source overview requires ## Architecture",
          "source overview requires ## Rules"}},
        {"no purpose", "## Architecture\n## Rules\n", {}, {"source overview requires ## Purpose"}},
        {"aliases count", "## 概要\n## Architecture\n## Rules\n", {}, {}},
        {"localised",
         "## Purpose\n## 構成\n## 規則\n",
         {{"architecture", "構成"}, {"rules", "規則"}},
         {}},
        {"inside a fence",
         "## Purpose\n```\n## Architecture\n```\n## Rules\n",
         {},
         {"source overview requires ## Architecture"}},
        {"H3 is no section",
         "## Purpose\n### Architecture\n## Rules\n",
         {},
         {"source overview requires ## Architecture"}},
    };
    for (const Case& c : cases) {
        RunState run_state;
        validate_source_overview_required_sections(overview_path, c.text, c.overrides, run_state);
        EXPECT_EQ(messages(run_state), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Architecture bounds

TEST(ArchitectureSectionBounds, SpansFromAfterTheHeadingToRules) {
    // Bounds are zero-based indexes into the text split at newlines, and the range is half open:
    // it starts just after the Architecture heading and ends at the Rules heading, which is not
    // part of it.
    struct Case {
        const char* name;
        std::string text;
        LabelOverrides overrides;
        std::optional<ArchitectureBounds> expected;
    };
    const Case cases[] = {
        {"plain", "## Purpose\n## Architecture\nx\n## Rules\n", {}, ArchitectureBounds{2, 3}},
        {"padded headings",
         "  ## Architecture \t\r\nx\n## Rules\r\n",
         {},
         ArchitectureBounds{1, 2}},
        {"no rules runs to the last piece", "## Architecture\nx\n", {}, ArchitectureBounds{1, 3}},
        {"rules before architecture is ignored",
         "## Rules\n## Architecture\nx",
         {},
         ArchitectureBounds{2, 3}},
        {"first architecture heading wins",
         "## Architecture\n## Architecture\n## Rules",
         {},
         ArchitectureBounds{1, 2}},
        {"localised",
         "## 構成\nx\n## 規則\n## Rules\n",
         {{"architecture", "構成"}, {"rules", "規則"}},
         ArchitectureBounds{1, 2}},
        {"blank override keeps the title",
         "## Architecture\n## Rules\n",
         {{"architecture", "  "}, {"rules", ""}},
         ArchitectureBounds{1, 1}},
        {"padded override",
         "## 構成\n## Rules\n",
         {{"architecture", " 構成 "}},
         ArchitectureBounds{1, 1}},
    };
    for (const Case& c : cases) {
        RunState run_state;
        EXPECT_EQ(architecture_section_bounds(c.text, c.overrides, overview_path, run_state),
                  c.expected)
            << c.name;
        // A missing Rules heading is not reported here, even though the range then runs to the
        // end; the required sections check reports that one.
        EXPECT_TRUE(run_state.diagnostics.empty()) << c.name;
    }
}

// The message keeps the English title even when an override is set. The last case shows that an
// override replaces the title for this lookup: with one configured, the English heading no longer
// matches.
TEST(ArchitectureSectionBounds, MissingHeadingIsWordedWithTheCanonicalTitle) {
    struct Case {
        const char* name;
        std::string text;
        LabelOverrides overrides;
    };
    const Case cases[] = {
        {"absent", "## Purpose\n## Rules\n", {}},
        {"wrong level", "### Architecture\n", {}},
        {"overridden, written in English",
         "## Architecture\n## Rules\n",
         {{"architecture", "構成"}}},
    };
    for (const Case& c : cases) {
        RunState run_state;
        EXPECT_FALSE(architecture_section_bounds(c.text, c.overrides, overview_path, run_state))
            << c.name;
        EXPECT_EQ(messages(run_state),
                  std::vector<std::string>{"source overview requires ## Architecture"})
            << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Replacing one block

TEST(ReplaceManagedRegion, ReplacesTheBlockUpToTheNextHeadingOfLevelOneToThree) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A block ends at a heading of level one to three, possibly indented, with a space and text
    // after the hashes. So a bare ###, #tag and a tab after ## are swallowed with the old body, as
    // is an H4 note. The new body gets a blank line before it and, when a heading follows, one
    // after it; at the end of the text a single newline closes it. The managed heading keeps its
    // own padding and carriage return, while inserted lines end in a plain newline.
    const Case cases[] = {
        {"next H3", "### Dependencies\nold\n### Next\n", "### Dependencies\n\nNEW\n\n### Next\n"},
        {"next H2", "### Dependencies\nold\n## Rules\nr", "### Dependencies\n\nNEW\n\n## Rules\nr"},
        {"next H1", "### Dependencies\nold\n# Top\n", "### Dependencies\n\nNEW\n\n# Top\n"},
        {"indented heading ends it", "### Dependencies\nold\n  ## Rules\n",
         "### Dependencies\n\nNEW\n\n  ## Rules\n"},
        {"H4 belongs to the block", "### Dependencies\n#### Notes\nold\n## Rules\n",
         "### Dependencies\n\nNEW\n\n## Rules\n"},
        {"hashes alone and tags do not end it", "### Dependencies\n###\n#tag\n##\tx\n## Rules\n",
         "### Dependencies\n\nNEW\n\n## Rules\n"},
        {"runs to the end with a final newline", "### Dependencies\nold\n\n\n",
         "### Dependencies\n\nNEW\n"},
        {"runs to the end without one", "### Dependencies\nold", "### Dependencies\n\nNEW\n"},
        {"last heading without a final newline", "### Dependencies\nold\n## Rules",
         "### Dependencies\n\nNEW\n\n## Rules"},
        {"empty block", "### Dependencies\n## Rules\n", "### Dependencies\n\nNEW\n\n## Rules\n"},
        {"padded heading kept as written", "intro\n  ### Dependencies \t\nold\n",
         "intro\n  ### Dependencies \t\n\nNEW\n"},
        {"carriage returns outside the block survive", "a\r\n### Dependencies\r\nold\r\n## R\r\n",
         "a\r\n### Dependencies\r\n\nNEW\n\n## R\r\n"},
    };
    for (const Case& c : cases) {
        RunState run_state;
        // The body's trailing blanks, tab and newlines must vanish, since the expected texts hold
        // just NEW. The end of 1000 lies far past the last line and is accepted, so callers need
        // not clamp it.
        std::optional<std::string> replaced = replace_managed_region(
            c.text, dependencies_slug, "NEW \n\n\t\n", overview_path, 0, 1000, run_state);
        EXPECT_EQ(replaced, c.expected) << c.name;
        EXPECT_TRUE(run_state.diagnostics.empty()) << c.name;
    }
}

TEST(ReplaceManagedRegion, TheHeadingMustStandWithinTheGivenLines) {
    const std::string text = "### Dependencies\n## Architecture\n### Dev Dependencies\n## Rules\n"
                             "### Dependencies\n";
    struct Case {
        std::string_view slug;
        std::size_t start;
        std::size_t end;
        const char* title;
    };
    const Case cases[] = {
        {dependencies_slug, 2, 3, "Dependencies"}, // before Architecture and after Rules only
        {dev_dependencies_slug, 3, 5, "Dev Dependencies"},
        {package_summary_slug, 0, 5, "Package Summary"},
        {dev_dependencies_slug, 2, 2, "Dev Dependencies"},
    };
    for (const Case& c : cases) {
        RunState run_state;
        EXPECT_FALSE(
            replace_managed_region(text, c.slug, "x", overview_path, c.start, c.end, run_state));
        // The wording speaks of Architecture and Rules whatever range was passed, because the
        // function sees only line numbers. Callers are expected to pass the bounds of that
        // section.
        EXPECT_EQ(messages(run_state),
                  std::vector<std::string>{"source overview is missing managed section `" +
                                           std::string(c.title) +
                                           "` under ## Architecture before ## Rules"});
    }

    RunState run_state;
    EXPECT_EQ(
        replace_managed_region(text, dev_dependencies_slug, "x", overview_path, 2, 3, run_state),
        "### Dependencies\n## Architecture\n### Dev Dependencies\n\nx\n\n## Rules\n"
        "### Dependencies\n");
    EXPECT_TRUE(run_state.diagnostics.empty());
}

// Start 7 lies past the end of the text and also past end 3. Such a range has to behave like an
// empty one, with no result and one diagnostic, rather than index beyond the lines.
TEST(ReplaceManagedRegion, OutOfRangeLinesFindNothing) {
    RunState run_state;
    EXPECT_FALSE(replace_managed_region("### Dependencies\n", dependencies_slug, "x", overview_path,
                                        7, 3, run_state));
    EXPECT_EQ(run_state.diagnostics.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Planned text

TEST(PlannedOverviewText, AnOverviewInSyncIsUnchanged) {
    // Planning must give back the same bytes for a synced overview, because a difference between
    // text and plan is what marks a snapshot as stale.
    RunState run_state;
    std::string text = synced_overview();
    EXPECT_EQ(
        planned_overview_text_for_metadata(demo_metadata(), {}, overview_path, text, run_state),
        text);
    EXPECT_TRUE(run_state.diagnostics.empty());
}

TEST(PlannedOverviewText, RewritesStaleBlocksAndIsStable) {
    PackageMetadata metadata = demo_metadata();
    metadata.version = "0.4.0";
    metadata.dependencies["chalk"] = "^5";
    metadata.dev_dependencies["jest"] = "^29";
    // Stale blocks, a note under a managed heading, and blank lines trailing the last body.
    std::string text = replace_once(synced_overview(), "| left-pad | ^1.3.0 |  |\n",
                                    "| left-pad | ^1.3.0 |  |\n\n#### Notes\n\nhand-written\n");

    RunState run_state;
    std::optional<std::string> planned =
        planned_overview_text_for_metadata(metadata, {}, overview_path, text, run_state);
    // A fatal assertion, since the optional is dereferenced below.
    ASSERT_TRUE(planned);
    EXPECT_TRUE(run_state.diagnostics.empty());
    std::string expected = replace_once(synced_overview(), "| demo | 0.3.1 |", "| demo | 0.4.0 |");
    // The new row goes above left-pad because rows are sorted by name. The hand-written note is
    // absent from the expected text: its H4 heading does not end the Dependencies block, so the
    // note is replaced together with the table.
    expected = replace_once(expected, "| left-pad | ^1.3.0 |  |\n",
                            "| chalk | ^5 |  |\n| left-pad | ^1.3.0 |  |\n");
    // The Dependencies table has the same separator row, so the search text runs on to the Rules
    // heading to hit the dev table, the one directly before it.
    expected = replace_once(expected, "| --- | --- | --- |\n\n## Rules",
                            "| --- | --- | --- |\n| jest | ^29 |  |\n\n## Rules");
    EXPECT_EQ(*planned, expected);

    // Planning from its own output must change nothing, or a second sync would edit the file
    // again.
    EXPECT_EQ(planned_overview_text_for_metadata(metadata, {}, overview_path, *planned, run_state),
              planned);
    EXPECT_TRUE(run_state.diagnostics.empty());
}

// An extra blank line after a table, spaces at the end of a row and a missing blank line under a
// heading each lead back to the one synced form. The text therefore differs from its plan although
// the table contents agree.
TEST(PlannedOverviewText, DiffersWhereOnlyWhiteSpaceAfterABodyDiffers) {
    const std::string synced = synced_overview();
    const std::string variants[] = {
        replace_once(synced, "| demo | 0.3.1 |\n\n", "| demo | 0.3.1 |\n\n\n"),
        replace_once(synced, "| demo | 0.3.1 |\n", "| demo | 0.3.1 |  \n"),
        replace_once(synced, "### Package Summary\n\n", "### Package Summary\n"),
    };
    for (const std::string& text : variants) {
        RunState run_state;
        std::optional<std::string> planned =
            planned_overview_text_for_metadata(demo_metadata(), {}, overview_path, text, run_state);
        EXPECT_EQ(planned, synced);
        EXPECT_NE(planned, text);
    }
}

TEST(PlannedOverviewText, LocalisedSectionHeadingsBoundTheSnapshot) {
    const LabelOverrides overrides = {{"architecture", "構成"}, {"rules", "規則"}};
    const std::string text = synced_overview("## 構成", "## 規則");
    RunState run_state;
    EXPECT_EQ(planned_overview_text_for_metadata(demo_metadata(), overrides, overview_path, text,
                                                 run_state),
              text);
    EXPECT_TRUE(run_state.diagnostics.empty());

    // Once localised, the English heading no longer opens the section.
    RunState english;
    // Without the section's bounds there is no range to search, so one finding about the heading
    // is expected and none about the managed blocks.
    EXPECT_FALSE(planned_overview_text_for_metadata(demo_metadata(), overrides, overview_path,
                                                    synced_overview(), english));
    EXPECT_EQ(messages(english),
              std::vector<std::string>{"source overview requires ## Architecture"});
}

// Two of the three managed blocks can still be found in each case, yet no partly updated text is
// returned. A heading below Rules or at level four counts as missing, just like one that is
// absent.
TEST(PlannedOverviewText, AMissingManagedHeadingGivesNoText) {
    struct Case {
        const char* name;
        std::string text;
        std::string missing;
    };
    const std::string synced = synced_overview();
    const Case cases[] = {
        {"dev dependencies absent",
         replace_once(synced,
                      "### Dev Dependencies\n\n| Name | Version | Summary |\n| --- | --- | "
                      "--- |\n\n",
                      ""),
         "Dev Dependencies"},
        {"dependencies after rules",
         replace_once(synced,
                      "### Dependencies\n\n| Name | Version | Summary |\n| --- | --- | "
                      "--- |\n| left-pad | ^1.3.0 |  |\n\n",
                      "") +
             "\n### Dependencies\n",
         "Dependencies"},
        {"summary at the wrong level",
         replace_once(synced, "### Package Summary", "#### Package Summary"), "Package Summary"},
    };
    for (const Case& c : cases) {
        RunState run_state;
        EXPECT_FALSE(planned_overview_text_for_metadata(demo_metadata(), {}, overview_path, c.text,
                                                        run_state))
            << c.name;
        EXPECT_EQ(messages(run_state),
                  std::vector<std::string>{"source overview is missing managed section `" +
                                           c.missing + "` under ## Architecture before ## Rules"})
            << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Validation against the package's metadata file

const char* const snapshot_message =
    "dependency snapshot is not synchronized with package metadata; run `qel package sync`";

// A package managed by npm whose package.json matches demo_metadata().
struct SourceOverviewTest : ::testing::Test {
    qel::testing::TempDir dir;
    Package package;
    stdfs::path path;

    // The order matters: the path is derived from the package, so the package must be assigned
    // first. The descriptor root is set through a free function and so outlives the fixture;
    // passing nullopt gives each test the same start.
    void SetUp() override {
        set_workspace_descriptor_root(std::nullopt);
        dir.write("qel.config.toml", "");
        // The id has to equal the package manager name given to Package below, as an unmatched
        // name is reported as unknown. metadata_files names the file that write_package_json()
        // creates.
        dir.write(".qel/descriptors/package-managers/npm.toml",
                  "id = \"npm\"\ndisplay_name = \"npm\"\nmetadata_files = [\"package.json\"]\n"
                  "metadata_reader = \"node-package-json\"\n");
        write_package_json("");
        package = Package{dir.path(), Config{}, "npm"};
        path = source_markdown_root(package) / "overview.md";
    }
    // The result is dropped on purpose: the call acts on state outside the fixture, and these
    // tests assert nothing about it.
    void TearDown() override { take_descriptor_diagnostics(); }

    // The argument is pasted in front of the left-pad entry, so it must be empty or a complete
    // entry with its own trailing comma, as in "chalk": "^5", followed by a space. Calling it
    // again overwrites the file, which lets a test make the snapshot stale.
    void write_package_json(const std::string& extra_dependency) const {
        dir.write("package.json", R"({"name": "demo", "version": "0.3.1", "dependencies": {)" +
                                      extra_dependency + R"("left-pad": "^1.3.0"}})");
    }

    // The overview comes from the argument and is not written to disk by the fixture, whereas
    // package.json is read from the temporary directory. Findings on the overview are returned as
    // bare messages; those on another path get it as a prefix, so that a test can tell which file
    // or directory was blamed.
    std::vector<std::string> validate(const std::string& text) const {
        RunState run_state;
        validate_source_overview_text(package, path, text, run_state);
        std::vector<std::string> out;
        for (const Diagnostic& d : run_state.diagnostics) {
            EXPECT_EQ(d.severity, Severity::Error);
            out.push_back(d.path == path ? d.message : d.path.string() + ": " + d.message);
        }
        return out;
    }
};

TEST_F(SourceOverviewTest, AnOverviewInSyncHasNoFindings) {
    EXPECT_EQ(validate(synced_overview()), std::vector<std::string>{});
}

TEST_F(SourceOverviewTest, ADependencyMissingFromTheSnapshotIsReported) {
    write_package_json(R"("chalk": "^5", )");
    EXPECT_EQ(validate(synced_overview()), std::vector<std::string>{snapshot_message});
}

TEST_F(SourceOverviewTest, RequiredSectionsAreReportedBeforeTheSnapshot) {
    write_package_json(R"("chalk": "^5", )");
    std::string text = replace_once(synced_overview(), "## Purpose\n", "## Intro\n");
    // A missing Purpose heading does not stop the comparison, which needs only the Architecture
    // range and the managed headings. The parentheses around the vector keep the preprocessor from
    // splitting the macro argument at the comma.
    EXPECT_EQ(validate(text),
              (std::vector<std::string>{"source overview requires ## Purpose", snapshot_message}));
}

TEST_F(SourceOverviewTest, NoSnapshotFindingWithoutSomewhereToCompare) {
    std::string no_dev = replace_once(
        synced_overview(),
        "### Dev Dependencies\n\n| Name | Version | Summary |\n| --- | --- | --- |\n\n", "");
    write_package_json(R"("chalk": "^5", )"); // stale as well, yet not reported
    // Without the heading no planned text exists to compare with, so the missing section is the
    // single finding and the stale snapshot goes unmentioned.
    EXPECT_EQ(validate(no_dev),
              std::vector<std::string>{"source overview is missing managed section `Dev "
                                       "Dependencies` under ## Architecture before ## Rules"});

    // Dropping the version makes the metadata unusable. The finding then names package.json rather
    // than the overview, and no snapshot finding follows.
    dir.write("package.json", "{\"name\": \"demo\"}");
    EXPECT_EQ(validate(synced_overview()),
              std::vector<std::string>{(dir.path() / "package.json").string() +
                                       ": package metadata requires name and version"});

    package.package_manager = "yarn";
    // The incomplete package.json is still in place, yet only the unknown manager is reported,
    // against the package directory.
    EXPECT_EQ(validate(synced_overview()),
              std::vector<std::string>{dir.path().string() + ": unknown package manager `yarn`"});
}

TEST_F(SourceOverviewTest, HeadingsFollowTheConfiguredLabels) {
    package.config.label_overrides = {{"architecture", "構成"}};
    // Only Architecture is overridden, so the range still ends at the English Rules heading.
    EXPECT_EQ(validate(synced_overview("## 構成")), std::vector<std::string>{});
    // "## Architecture" still counts as the section, but the snapshot must sit under "## 構成".
    EXPECT_EQ(validate(synced_overview()),
              std::vector<std::string>{"source overview requires ## Architecture"});
}

// Where the finding sits, what its note names, and which pieces the sync edit replaces.
TEST(SnapshotDifference, FirstDifferingRowAndTheSpanToReplace) {
    // The line counts from one, for showing to a reader, while first and end are zero-based and
    // half open, for editing. In these cases line is therefore first plus one.
    struct Case {
        const char* name;
        std::string text;
        std::string planned;
        unsigned line;
        std::string note;
        std::size_t first;
        std::size_t end;
        std::vector<std::string> replacement;
    };
    const std::vector<Case> cases = {
        {"a row changed",
         "a\n| x | 1 |\nz\n",
         "a\n| x | 2 |\nz\n",
         2,
         "first row that differs: expected `| x | 2 |`",
         1,
         2,
         {"| x | 2 |"}},
        {"a row missing",
         "a\nz\n",
         "a\n| y | 1 |\nz\n",
         2,
         "first row that differs: expected `| y | 1 |`",
         1,
         1,
         {"| y | 1 |"}},
        {"a row too many",
         "a\n| y | 1 |\nz\n",
         "a\nz\n",
         2,
         "first row that differs: `| y | 1 |` is not expected",
         1,
         2,
         {}},
        {"the last line differs, no final break",
         "a\nb",
         "a\nc",
         2,
         "first row that differs: expected `c`",
         1,
         2,
         {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotDifference d = first_snapshot_difference(c.text, c.planned);
        EXPECT_EQ(d.line, c.line);
        EXPECT_EQ(d.note, c.note);
        EXPECT_EQ(d.first_line, c.first);
        EXPECT_EQ(d.end_line, c.end);
        EXPECT_EQ(d.replacement, c.replacement);
    }
}

} // namespace
} // namespace qel
