/*
 * Loads small packages written to disk and checks which documents come out, in what order, and
 * which problems are recorded in the `RunState`. Source documents are loaded first, because a test
 * document is kept only when its Covers entries resolve to one of them; overviews are added to
 * both. `summary` reduces the loaded documents to path, language and kind so that whole lists can
 * be compared, order included. Problems with single files become diagnostics, while a root that
 * cannot be listed fails the load through `error`.
 */
#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/discovery/load_docs.hpp"
#include "core/markdown/generated_code.hpp"

#include "support/diagnostic_print.hpp"
#include "support/discovery_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::DiscoveryPackage;
using qel::testing::source_doc;
using qel::testing::TempDir;

// Has no Source section, so by itself it names no language and loads as `md`. Appending a Source
// section turns it into an ordinary source document.
const std::string overview_text = "## Purpose\n\nWhy.\n\n## Architecture\n\nHow.\n\n"
                                  "## Rules\n\nWhat holds.\n";

std::string test_doc(const std::string& entry, const std::string& label) {
    return "## Covers\n\n- " + entry + "\n\n## Cases\n\nIt works.\n\n## Test\n\n```" + label +
           "\nassert run()\n```\n";
}

// What identifies a loaded document in these tests.
struct Loaded {
    // Relative to the package and with forward slashes, so the expected values read the same on
    // each platform.
    std::string package_path;
    Lang lang;
    bool is_test = false;

    // Lets `EXPECT_EQ` compare whole vectors, with `PrintTo` below making a mismatch readable.
    bool operator==(const Loaded&) const = default;
};

void PrintTo(const Loaded& l, std::ostream* out) {
    *out << l.package_path << " " << l.lang << (l.is_test ? " test" : "");
}

// Keeps the order of the input, so comparing summaries also checks the sorting.
std::vector<Loaded> summary(const std::vector<ImplDoc>& docs) {
    std::vector<Loaded> out;
    for (const ImplDoc& doc : docs) {
        out.push_back({doc.package_path.generic_string(), doc.lang, doc.is_test});
    }
    return out;
}

// A package with every kind of file the loader must tell apart.
struct LoadWorkspaceIndexDocs : ::testing::Test {
    DiscoveryPackage fixture;

    void SetUp() override {
        // Switches ruby off: `off.rb.md` below is then left out without a diagnostic.
        fixture.package.config.adapters = {{"ruby", false}};
        // Matches a `gen` directory under either root, so it covers both the source and the test
        // file placed there.
        fixture.package.config.excludes = {"*/gen/*"};

        fixture.source("net/client.py.md", source_doc("py"));
        fixture.source("web/app.md", source_doc("ts"));
        // Neither the name nor a fence gives a language, so this is skipped silently and not
        // reported as broken.
        fixture.source("notes.md", "## Contract\n\nJust notes.\n");
        // The name gives no language and the two fences disagree, which is an error and not a
        // skip.
        fixture.source("bad.md",
                       "## Contract\n\nx\n\n## Source\n\n```ts\na\n```\n\n```py\nb\n```\n");
        // A `templates` directory below the source root holds skeletons, not documents, so this is
        // skipped although it would load elsewhere.
        fixture.source("templates/t.py.md", source_doc("py"));
        fixture.source("gen/skip.py.md", source_doc("py"));
        // Expected to load in spite of its extension, since its fence names python. The test root
        // differs: `readme.txt` there is passed over.
        fixture.source("raw.txt", source_doc("py"));
        fixture.source("off.rb.md", source_doc("rb"));
        // Not valid UTF-8. Under the source root such a file is dropped silently, whereas
        // `broken_test.md` under the test root is reported.
        fixture.source("bin.py.md", "\xff\xfe\n");
        fixture.source("overview.md", overview_text);
        // Qualifies both as a source document, through its py fence, and as an overview, so it
        // shows that a path is listed once.
        fixture.source("sub/overview.md", overview_text + "\n## Source\n\n```py\nx = 1\n```\n");

        // `net.client` is the module id of `net/client.py.md`, and `web.app` below is that of
        // `web/app.md`. Renaming either source file would turn its test document into an
        // unresolved one.
        fixture.test("client_test.md", test_doc("net.client", "py"));
        fixture.test("app_test.md", test_doc("web.app", "ts"));
        fixture.test("empty_test.md", "## Cases\n\nNothing covered.\n");
        fixture.test("broken_test.md", "\xff\n");
        fixture.test("gen/skip_test.md", "excluded, so never read or reported\n");
        fixture.test("readme.txt", "not Markdown\n");
        fixture.test("overview.md", overview_text);
    }
};

TEST_F(LoadWorkspaceIndexDocs, LoadsSourceTestAndOverviewDocumentsSortedOnce) {
    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    // The list is in path order over both roots, which puts source documents before test documents
    // because `.qel/source` sorts before `.qel/test`.
    EXPECT_EQ(summary(*result.docs), (std::vector<Loaded>{
                                         {".qel/source/net/client.py.md", "python", false},
                                         {".qel/source/overview.md", "md", false},
                                         {".qel/source/raw.txt", "python", false},
                                         // Loaded as a source document first; that entry wins.
                                         {".qel/source/sub/overview.md", "python", false},
                                         {".qel/source/web/app.md", "typescript", false},
                                         {".qel/test/app_test.md", "typescript", true},
                                         {".qel/test/client_test.md", "python", true},
                                         {".qel/test/overview.md", "md", true},
                                     }));
    // The whole list is compared, so this also proves that the skipped, excluded and switched-off
    // files leave no trace. The order is again by path.
    EXPECT_EQ(
        run_state.diagnostics,
        (std::vector<Diagnostic>{
            Diagnostic::error(fixture.source_path("bad.md"),
                              "source md Source fence labels resolve ambiguously: `py`, `ts`"),
            Diagnostic::error(fixture.test_path("broken_test.md"),
                              "failed to read test md: stream did not contain valid UTF-8"),
            Diagnostic::error(fixture.test_path("empty_test.md"),
                              "test md requires at least one Covers entry"),
        }));

    // Last because `.qel/test/overview.md` sorts after the other test documents.
    const ImplDoc& test_overview = result.docs->back();
    EXPECT_EQ(test_overview.root_path, stdfs::path("overview.md"));
    EXPECT_EQ(test_overview.profile, DocProfile::Overview);
    // Counting from zero, five source documents take 0 to 4 and `app_test.md` takes 5. A new file
    // in `SetUp` that sorts earlier shifts this index.
    const ImplDoc& client_test = (*result.docs)[6];
    EXPECT_EQ(client_test.covers, (std::vector<std::string>{"net.client"}));
    // The code is the text between the fence lines, with its final line break kept.
    EXPECT_EQ(test_code_of(client_test), "assert run()\n");
}

// The index skips the rule checks: that may change which findings a load reports, never the
// documents it gives, and the load's own problems (unreadable or rejected files) stay.
TEST_F(LoadWorkspaceIndexDocs, SkippingTheFindingsKeepsTheDocumentsAndTheLoadProblems) {
    // No contract section, and a wiki link to nothing: one rule finding and one link finding.
    fixture.source("rules.py.md", "## Source\n\nSee [[nowhere]].\n\n```py\nx = 1\n```\n");
    // Each load gets its own `RunState`, so the two sets of diagnostics can be compared.
    RunState reported;
    LoadDocsResult full = load_workspace_index_docs(fixture.package, reported);
    RunState skipped;
    LoadDocsResult quick = load_workspace_index_docs(fixture.package, skipped, DocFindings::Skip);
    ASSERT_TRUE(full) << full.error;
    ASSERT_TRUE(quick) << quick.error;
    // The lists are equal although the first load checked the rules, so findings must not be
    // stored in the documents.
    EXPECT_EQ(*quick.docs, *full.docs);

    std::vector<Diagnostic> about_rules;
    std::vector<Diagnostic> others;
    for (const Diagnostic& d : reported.diagnostics) {
        (d.path == fixture.source_path("rules.py.md") ? about_rules : others).push_back(d);
    }
    // A lower bound is enough: it shows that the full load did report something about this file,
    // without which the next comparison would prove little.
    EXPECT_GE(about_rules.size(), 2u);
    // Equal to the full load's list minus the entries for `rules.py.md`, in the same order, so
    // skipping removes nothing else.
    EXPECT_EQ(skipped.diagnostics, others);
}

TEST_F(LoadWorkspaceIndexDocs, UsesThePackageDescriptorsAndRestoresTheThreadRoot) {
    TempDir elsewhere;
    RunState run_state;
    // The outer root is a fresh directory without descriptors. Had the load used it, the fences
    // would resolve to no language and the eight documents would not appear.
    with_workspace_descriptor_root(elsewhere.path(), [&] {
        LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.docs->size(), 8u);
        // Checked after the load but still inside the callback: the root set by the caller must be
        // in force again.
        EXPECT_EQ(workspace_descriptor_root(), std::optional<stdfs::path>(elsewhere.path()));
    });
}

TEST_F(LoadWorkspaceIndexDocs, MissingSourceRootKeepsOnlyOverviews) {
    // Without source documents no Covers entry can resolve, so the ordinary test documents are not
    // loaded. Their own errors, such as the one for `broken_test.md`, are absent as well: the
    // single diagnostic names the missing root, and the test overview survives because it covers
    // nothing.
    stdfs::remove_all(fixture.dir.path() / ".qel/source");
    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(summary(*result.docs), (std::vector<Loaded>{{".qel/test/overview.md", "md", true}}));
    EXPECT_EQ(run_state.diagnostics,
              (std::vector<Diagnostic>{Diagnostic::error(fixture.dir.path() / ".qel/source",
                                                         "markdown root does not exist")}));
}

TEST_F(LoadWorkspaceIndexDocs, MissingTestRootIsNoFinding) {
    stdfs::remove_all(fixture.dir.path() / ".qel/test");
    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    // The five documents under the source root, `sub/overview.md` included. Unlike a missing
    // source root, a missing test root is taken as a package without tests.
    EXPECT_EQ(result.docs->size(), 5u);
    EXPECT_EQ(run_state.diagnostics.size(), 1u); // the rejected bad.md only
}

TEST_F(LoadWorkspaceIndexDocs, AListingFailureFailsTheWholeLoad) {
    // A root that is a file cannot be listed.
    fixture.dir.write("not-a-dir", "x");
    for (bool test_root : {false, true}) {
        // A fresh copy for each round, so the root changed in one round is intact in the next.
        Package package = fixture.package;
        (test_root ? package.config.roots.test_md : package.config.roots.source_md) = "not-a-dir";
        RunState run_state;
        LoadDocsResult result = load_workspace_index_docs(package, run_state);
        EXPECT_FALSE(result) << test_root;
        // The message names the directory and gives the system's reason; 20 is the value of
        // `ENOTDIR` on Linux.
        EXPECT_EQ(result.error, "failed to read directory " +
                                    (fixture.dir.path() / "not-a-dir").string() +
                                    ": Not a directory (os error 20)");
    }
}

// A workspace kept under some `templates` directory (say `~/templates/`) is no template: only a
// `templates` directory below the source Markdown root makes one.
TEST(LoadWorkspaceIndexDocsTemplates, OnlyDirectoriesBelowTheSourceRootCount) {
    DiscoveryPackage fixture;
    // Both roots lie under `templates`, so a check on the whole path would drop `client.py.md`,
    // and then its test document too, because `net.client` would no longer resolve.
    fixture.package.config.roots.source_md = "templates/source";
    fixture.package.config.roots.test_md = "templates/test";
    fixture.dir.write("templates/source/net/client.py.md", source_doc("py"));
    fixture.dir.write("templates/source/templates/skeleton.py.md", source_doc("py"));
    fixture.dir.write("templates/test/client_test.md", test_doc("net.client", "py"));
    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(summary(*result.docs), (std::vector<Loaded>{
                                         {"templates/source/net/client.py.md", "python", false},
                                         {"templates/test/client_test.md", "python", true},
                                     }));
    EXPECT_TRUE(run_state.diagnostics.empty());
}

TEST(LoadOverviewDocs, ParsesEveryDiscoverableOverviewAsMarkdown) {
    DiscoveryPackage fixture;
    fixture.package.config.excludes = {"*/hidden/*"};
    fixture.test("overview.md", overview_text);
    // Overviews are found at any depth, not just directly below the root. `hidden` drops out
    // through the exclude pattern, and `Overview.md` because the file name is compared with exact
    // case.
    fixture.test("nested/overview.md", overview_text);
    fixture.test("hidden/overview.md", overview_text);
    fixture.test("templates/overview.md", overview_text);
    fixture.test("Overview.md", overview_text);
    RunState run_state;
    // The flag marks the documents as tests and must agree with the directory given, here the test
    // root itself.
    LoadDocsResult result =
        load_overview_docs(fixture.package, true, fixture.test_path(""), run_state);
    ASSERT_TRUE(result) << result.error;
    // Only a `templates` directory below the source root holds templates.
    EXPECT_EQ(summary(*result.docs), (std::vector<Loaded>{
                                         {".qel/test/nested/overview.md", "md", true},
                                         {".qel/test/overview.md", "md", true},
                                         {".qel/test/templates/overview.md", "md", true},
                                     }));

    // No source overview was written, and that is a successful load with an empty list, not an
    // error.
    LoadDocsResult missing =
        load_overview_docs(fixture.package, false, fixture.source_path(""), run_state);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing.docs->empty());
}

TEST(LoadTestDocs, TestDocumentsNeedTheGivenSourceDocuments) {
    DiscoveryPackage fixture;
    fixture.test("client_test.md", test_doc("net.client", "py"));
    RunState run_state;
    LoadDocsResult result = load_test_docs(fixture.package, {}, run_state);
    ASSERT_TRUE(result) << result.error;
    EXPECT_TRUE(result.docs->empty());
    EXPECT_EQ(run_state.diagnostics,
              (std::vector<Diagnostic>{Diagnostic::error_at(
                  fixture.test_path("client_test.md"), 3, 3,
                  "test md Covers entry `net.client` does not resolve to a source md")}));
}

// Enough documents for the load to share them among threads: the documents, their order and
// the problems (a rejected file, unreadable ones, a test document covering nothing) are those a
// one-by-one reading gives, and each record holds its own file's text.
TEST(LoadWorkspaceIndexDocsMany, DocumentsAndProblemsComeInListingOrder) {
    DiscoveryPackage fixture;
    // Takes the findings of the parses that build `expected`; it is never compared.
    RunState scratch;
    std::vector<ImplDoc> expected;
    // The zero padding makes name order equal to number order. Without it `m10` would sort before
    // `m2`, and `expected`, filled in counting order, would not match the listing.
    auto name = [](int i) { return (i < 10 ? "m0" : "m") + std::to_string(i); };
    for (int i = 0; i < 40; ++i) {
        // The number makes each text different, so a record that received another file's text
        // would fail the comparison.
        std::string text = source_doc("py", "x = " + std::to_string(i));
        stdfs::path path = fixture.source(name(i) + ".py.md", text);
        expected.push_back(parse_impl_doc_text(fixture.package, false, "python", path, text,
                                               scratch, DocFindings::Skip));
    }
    fixture.source("m05_bad.md",
                   "## Contract\n\nx\n\n## Source\n\n```ts\na\n```\n\n```py\nb\n```\n");
    // Unreadable source file: it gives neither a document nor a diagnostic, so it is missing from
    // both expected lists.
    fixture.source("m07_bin.py.md", "\xff\xfe\n");
    for (int i = 0; i < 20; ++i) {
        // Covers `m10` to `m29`, which all exist among `m00` to `m39`. The names `t10` to `t29`
        // have two digits already and need no padding.
        std::string text = test_doc("m" + std::to_string(10 + i), "py");
        stdfs::path path = fixture.test("t" + std::to_string(10 + i) + "_test.md", text);
        expected.push_back(parse_impl_doc_text(fixture.package, true, "python", path, text, scratch,
                                               DocFindings::Skip));
    }
    fixture.test("t15_broken_test.md", "\xff\n");
    // Readable and well formed, but `nowhere` is no module, so it is rejected only when its entry
    // is looked up.
    fixture.test("t25_nowhere_test.md", test_doc("nowhere", "py"));

    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    // Compares whole records, not summaries, so text, language and order must all agree with the
    // one-by-one parse.
    EXPECT_EQ(*result.docs, expected);
    EXPECT_EQ(
        run_state.diagnostics,
        (std::vector<Diagnostic>{
            Diagnostic::error(fixture.source_path("m05_bad.md"),
                              "source md Source fence labels resolve ambiguously: `py`, `ts`"),
            Diagnostic::error(fixture.test_path("t15_broken_test.md"),
                              "failed to read test md: stream did not contain valid UTF-8"),
            Diagnostic::error_at(fixture.test_path("t25_nowhere_test.md"), 3, 3,
                                 "test md Covers entry `nowhere` does not resolve to a source md"),
        }));
}

TEST(LoadWorkspaceIndexDocsScale, ManyLargeDocumentsLoad) {
    DiscoveryPackage fixture;
    std::string big = "## Contract\n\nx\n\n## Source\n\n```py\n";
    for (int i = 0; i < 100000; ++i) {
        // Each of the 100,000 lines opens `[[` and never closes it. A search for the closing pair
        // that ran on to the end of the text from every line would take quadratic time.
        big += "value_" + std::to_string(i) + " = [[ " + std::to_string(i) + "\n";
    }
    big += "```\n";
    // The name carries no language suffix, so the language must come from the fence at the top of
    // this large text.
    fixture.source("big.md", big);
    for (int i = 0; i < 50; ++i) {
        fixture.source("m" + std::to_string(i) + ".py.md", source_doc("py"));
    }
    RunState run_state;
    LoadDocsResult result = load_workspace_index_docs(fixture.package, run_state);
    ASSERT_TRUE(result) << result.error;
    // The large document and the 50 small ones.
    EXPECT_EQ(result.docs->size(), 51u);
}

} // namespace
} // namespace qel
