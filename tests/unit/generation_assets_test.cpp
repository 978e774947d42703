/*
 * Checks which files under `.qel/source` are planned as copied assets, with what bytes, and which
 * problems are reported instead. Each test writes a small tree into a temporary package, calls
 * `plan()`, and compares the source paths, in order, with an expected list. `plan()` passes in a
 * probe that judges a text by how it starts and counts its calls, so no real language inspection
 * takes part. Findings gather in the fixture's `run_state` across calls, so a test that plans
 * twice replaces it to see the second run's alone.
 */
#include "core/generation/assets.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;
using Verdict = SourceDocProbeResult::Verdict;

// Stands in for language inspection: the first line of the text says what the file is.
SourceDocProbeResult probe_by_first_line(const stdfs::path&, std::string_view text) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: "doc, but templates..." is a document, "not a doc either" is not.
    if (text.rfind("doc", 0) == 0) {
        return {Verdict::Document, {}};
    }
    if (text.rfind("reject", 0) == 0) {
        // The test of rejected documents seeds a diagnostic with this same text; the two must stay
        // equal for it to count as the same finding.
        return {Verdict::Rejected, "source md Source fence labels resolve ambiguously: `x`"};
    }
    return {Verdict::NotDocument, {}};
}

struct SourceAssets : ::testing::Test {
    TempDir dir;
    Package package;
    RunState run_state;
    // Adds up over all calls of `plan()` in one test; nothing sets it back.
    int probes = 0;

    void SetUp() override { package.root = dir.path(); }

    std::vector<GeneratedFile> plan() {
        return plan_source_assets(package, run_state,
                                  [this](const stdfs::path& path, std::string_view text) {
                                      ++probes;
                                      return probe_by_first_line(path, text);
                                  });
    }

    std::vector<std::string> sources(const std::vector<GeneratedFile>& files) const {
        std::vector<std::string> out;
        for (const GeneratedFile& f : files) {
            // An asset without a source shows up as a mismatch in the compared list instead of
            // being dereferenced.
            out.push_back(f.source ? f.source->generic_string() : "<none>");
        }
        return out;
    }
};

TEST_F(SourceAssets, CopiesEverythingButDocumentsOverviewsAndExcludes) {
    dir.write(".qel/source/overview.md", "not a doc either");
    dir.write(".qel/source/lib.py.md", "doc");
    dir.write(".qel/source/notes.md", "just notes");
    // This text and the next would be judged documents if they were probed, so finding both files
    // in the plan shows that a `templates` directory is exempt at any depth.
    dir.write(".qel/source/templates/readme.md", "doc, but templates are never documents");
    dir.write(".qel/source/nested/templates/x/t.md", "doc as well");
    dir.write(".qel/source/data/table.csv", "a,b\n");
    dir.write(".qel/source/skip/me.txt", "excluded");
    // Also starts with "doc", yet is neither copied nor counted as a probe: an overview is left
    // out by its name, in subdirectories too.
    dir.write(".qel/source/sub/overview.md", "doc");
    package.config.excludes = {".qel/source/skip/*"};

    std::vector<GeneratedFile> files = plan();

    EXPECT_EQ(sources(files), (std::vector<std::string>{
                                  ".qel/source/data/table.csv",
                                  ".qel/source/nested/templates/x/t.md",
                                  ".qel/source/notes.md",
                                  ".qel/source/templates/readme.md",
                              }));
    ASSERT_EQ(files.size(), 4u);
    // The path below `.qel/source` is kept under the output root, so `data/table.csv` lands at
    // `src/data/table.csv`.
    EXPECT_EQ(files[0].path, dir.path() / "src/data/table.csv");
    EXPECT_EQ(files[0].content, "a,b\n"); // no header: assets are copied verbatim
    EXPECT_EQ(files[0].kind, OutputKind::Asset);
    EXPECT_EQ(files[3].path, dir.path() / "src/templates/readme.md");
    // Only lib.py.md and notes.md were worth inspecting.
    EXPECT_EQ(probes, 2);
    EXPECT_TRUE(run_state.diagnostics.empty());
}

TEST_F(SourceAssets, SwitchedOffOrWithoutSourceRootGivesNothing) {
    // Nothing has been written yet, so the source root does not exist; that is an empty plan, not
    // an error.
    EXPECT_TRUE(plan().empty());
    EXPECT_TRUE(run_state.diagnostics.empty());

    // With a file present, only the switch can explain the empty plan that follows.
    dir.write(".qel/source/data.txt", "x");
    package.config.copy_source_assets = false;
    EXPECT_TRUE(plan().empty());
}

TEST_F(SourceAssets, RejectedDocumentsAreReportedOnceAndNotCopied) {
    stdfs::path bad = dir.write(".qel/source/bad.md", "reject");
    dir.write(".qel/source/ok.txt", "ok");
    // The same finding from document loading is already there.
    run_state.diagnostics.push_back(
        Diagnostic::error(bad, "source md Source fence labels resolve ambiguously: `x`"));

    std::vector<GeneratedFile> files = plan();
    EXPECT_EQ(sources(files), std::vector<std::string>{".qel/source/ok.txt"});
    // Still the seeded diagnostic alone: planning found the same problem at the same path and did
    // not add it again.
    EXPECT_EQ(run_state.diagnostics.size(), 1u);

    // Without the seeded entry, planning has to report the rejection itself.
    RunState fresh;
    run_state = fresh;
    plan();
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_EQ(run_state.diagnostics[0].path, bad);
    EXPECT_EQ(run_state.diagnostics[0].severity, Severity::Error);
}

// A picture is an asset like any other: its bytes are copied (and hashed) as they are.
TEST_F(SourceAssets, AssetsThatAreNotUtf8TextAreCopiedAsBytes) {
    // The length is given because the last of the seven bytes is a NUL, which a plain C string
    // would lose.
    const std::string png("\x89PNG\xFF\xFE\x00", 7);
    dir.write(".qel/source/logo.png", png);
    // An `.md` name makes a file a possible document, but bytes that are not UTF-8 must still end
    // up as an asset without a diagnostic.
    dir.write(".qel/source/bin.md", std::string("\xFF\xFE", 2));
    dir.write(".qel/source/readme.txt", "kept");

    std::vector<GeneratedFile> files = plan();

    EXPECT_EQ(sources(files),
              (std::vector<std::string>{".qel/source/bin.md", ".qel/source/logo.png",
                                        ".qel/source/readme.txt"}));
    EXPECT_EQ(files[1].content, png);
    EXPECT_TRUE(run_state.diagnostics.empty());
}

TEST_F(SourceAssets, UnreadableAssetIsReportedAndSkipped) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    stdfs::path locked = dir.write(".qel/source/locked.txt", "secret");
    stdfs::permissions(locked, stdfs::perms::none);
    dir.write(".qel/source/readme.txt", "kept");

    std::vector<GeneratedFile> files = plan();

    EXPECT_EQ(sources(files), std::vector<std::string>{".qel/source/readme.txt"});
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_EQ(run_state.diagnostics[0].path, locked);
    // Only the start of the message is compared; the reason after the last colon is left open.
    EXPECT_EQ(run_state.diagnostics[0].message.rfind(
                  "failed to read copied asset " + locked.string() + ": ", 0),
              0u);
}

TEST_F(SourceAssets, OutputOutsideThePackageIsRefused) {
    dir.write(".qel/source/a.txt", "a");
    // Two files would both land outside, so the single diagnostic below shows that the report is
    // not made per file.
    dir.write(".qel/source/b/c.txt", "c");
    package.config.roots.source_out = "../outside";

    // Once, on the configuration that leads out of the package.
    EXPECT_TRUE(plan().empty());
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_EQ(run_state.diagnostics[0].message, "copied asset path must stay inside package root");
    EXPECT_EQ(run_state.diagnostics[0].path, dir.path() / "qel.config.toml");

    // Starts from no findings, so that the absolute path has to be refused and reported in its own
    // right.
    RunState fresh;
    run_state = fresh;
    package.config.roots.source_out = "/abs/out";
    EXPECT_TRUE(plan().empty());
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_EQ(run_state.diagnostics[0].path, dir.path() / "qel.config.toml");
}

} // namespace
} // namespace qel
