/*
 * Checks that answers taken from the file system are dropped once the files behind them change.
 * The first tests record the queries some work makes, alter the directory and ask `still_holds`
 * whether the recorded answers are still true. The later ones look at the same concern from
 * outside: repeated reads, the age of a file identity, and a descriptor registry reused between
 * frames. Each test has its own temporary directory, but the registry test also touches a
 * descriptor root and diagnostics that outlive it, so it clears them itself.
 */
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "core/fs_identity.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::descriptor_toml;
using qel::testing::lang;
using qel::testing::TempDir;

// Runs `work` at once and returns the queries made meanwhile. They must be taken before the
// recorder goes out of scope at the end of this function.
std::vector<fs::Query> record(const std::function<void()>& work) {
    fs::DependencyRecorder recorder;
    work();
    return recorder.take();
}

// Files written by a test are unsettled (just modified), so their reads are checked by content.
TEST(FsDependencies, AnswersStopHoldingWhenTheFilesChange) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> change;
        bool holds;
    };
    // "alphb" has the five bytes of "alpha" in length, so a comparison of sizes would miss it.
    // Adding `a/y.md` upsets only the listing, and creating `b.md` only the answer that it was
    // missing.
    const std::vector<Case> cases = {
        {"nothing changed", [](const TempDir&) {}, true},
        {"same bytes written again", [](const TempDir& d) { d.write("a/x.md", "alpha"); }, true},
        {"same size, other bytes", [](const TempDir& d) { d.write("a/x.md", "alphb"); }, false},
        {"file grown", [](const TempDir& d) { d.write("a/x.md", "alpha!"); }, false},
        {"file removed", [](const TempDir& d) { stdfs::remove(d.path() / "a/x.md"); }, false},
        {"file added to a listed directory", [](const TempDir& d) { d.write("a/y.md", "y"); },
         false},
        {"missing file created", [](const TempDir& d) { d.write("b.md", "b"); }, false},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps one change from leaking into the next.
        TempDir dir;
        dir.write("a/x.md", "alpha");
        // Three different questions are asked: a listing, a read and a check that finds nothing.
        // The negative answer has to be recorded too, or creating `b.md` would go unnoticed.
        std::vector<fs::Query> queries = record([&] {
            EXPECT_TRUE(fs::list_dir(dir.path() / "a"));
            EXPECT_EQ(fs::read_text(dir.path() / "a/x.md").text, "alpha");
            EXPECT_FALSE(fs::exists(dir.path() / "b.md"));
        });
        ASSERT_EQ(queries.size(), 3u) << c.name;
        c.change(dir);
        EXPECT_EQ(fs::still_holds(queries), c.holds) << c.name;
    }
}

TEST(FsDependencies, RepeatedQueriesAreKeptOnceAndPausedOnesNotAtAll) {
    TempDir dir;
    dir.write("x.md", "x");
    std::vector<fs::Query> outer;
    std::vector<fs::Query> inner;
    {
        fs::DependencyRecorder recorder;
        fs::exists(dir.path() / "x.md");
        fs::exists(dir.path() / "x.md");
        {
            // The pause silences the outer recorder only. A recorder started while it lasts still
            // collects its own queries, so `is_file` ends up in `inner`, and neither it nor
            // `is_dir` reaches `outer`.
            fs::RecordingPause pause;
            fs::is_dir(dir.path());
            inner = record([&] { fs::is_file(dir.path() / "x.md"); });
        }
        outer = recorder.take();
    }
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].kind, fs::QueryKind::Exists);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].kind, fs::QueryKind::IsFile);
}

TEST(FsDependencies, ReadFailuresAreAnswersToo) {
    TempDir dir;
    std::vector<fs::Query> queries =
        record([&] { EXPECT_FALSE(fs::read_text(dir.path() / "missing.md")); });
    // The failed read holds as long as the file stays missing, so a caller may reuse a failure
    // just like a success.
    EXPECT_TRUE(fs::still_holds(queries));
    dir.write("missing.md", "now here");
    EXPECT_FALSE(fs::still_holds(queries));
}

// A file refused for its size must keep being refused on a re-check, without being read: asked
// again under the general limit it would read fine, and every reuse would fail and reload.
TEST(FsDependencies, SizeRefusalsAreCheckedAgainstTheReadersOwnLimit) {
    TempDir dir;
    dir.write("huge.toml", "id = 1\n");
    // One byte over the limit is enough for a refusal. Growing the file this way fills it with
    // zero bytes, so no large text has to be built.
    stdfs::resize_file(dir.path() / "huge.toml", fs::max_small_file_size + 1);
    std::vector<fs::Query> queries =
        record([&] { EXPECT_FALSE(fs::read_small_text(dir.path() / "huge.toml")); });
    EXPECT_TRUE(fs::still_holds(queries));
    // Eight bytes are within the limit, so the recorded refusal is no longer the true answer.
    stdfs::resize_file(dir.path() / "huge.toml", 8);
    EXPECT_FALSE(fs::still_holds(queries));
}

TEST(FsCache, ReadsFollowTheFileWhateverItsSize) {
    TempDir dir;
    stdfs::path file = dir.write("doc.md", "one");
    EXPECT_EQ(fs::read_text(file).text, "one");
    // "one" and "two" are equally long, so a cached text checked by size alone would be returned
    // stale here.
    dir.write("doc.md", "two");
    EXPECT_EQ(fs::read_text(file).text, "two");
    EXPECT_EQ(*fs::read_text_shared(file).text, "two");
    // These two bytes are not valid UTF-8. Both text readers must refuse them instead of returning
    // the earlier "two", while `read_bytes` hands them over unchanged.
    dir.write("doc.md", "\xff\xfe");
    EXPECT_FALSE(fs::read_text(file));
    EXPECT_EQ(fs::read_text_shared(file).error, "stream did not contain valid UTF-8");
    EXPECT_EQ(fs::read_bytes(file).text, "\xff\xfe");
}

TEST(FsIdentity, JustWrittenFilesAreUnsettled) {
    TempDir dir;
    stdfs::path file = dir.write("doc.md", "x");
    std::optional<fs::FileIdentity> identity = fs::file_identity(file);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(fs::is_unsettled(*identity));
    fs::FileIdentity old = *identity;
    // Moves both times of a copy back by three seconds, which stands in for waiting. The file
    // itself is not touched.
    old.mtime_ns -= 3'000'000'000;
    old.ctime_ns -= 3'000'000'000;
    EXPECT_FALSE(fs::is_unsettled(old));
    EXPECT_FALSE(fs::file_identity(dir.path()));
}

// The registry of a root is shared between frames only while its files are unchanged, and a
// frame that reuses it reports the problems its load reported.
TEST(DescriptorRegistryReuse, NewFramesSeeChangedFilesAndReportProblemsAgain) {
    TempDir dir;
    set_workspace_descriptor_root(std::nullopt);
    // Takes whatever earlier tests left behind, so that the count of one below belongs to this
    // load alone.
    take_descriptor_diagnostics();
    const stdfs::path languages = ".qel/descriptors/languages";
    dir.write(languages / "alpha.toml", descriptor_toml(lang("alpha", {"al"})));
    // The array is never closed, so this file fails to parse and supplies the one problem, while
    // `alpha` beside it still loads.
    dir.write(languages / "broken.toml", "id = [");

    auto load = [&] {
        return with_workspace_descriptor_root(dir.path(), [] { return shared_registry(); });
    };
    std::shared_ptr<const DescriptorRegistry> first = load();
    std::vector<Diagnostic> first_problems = take_descriptor_diagnostics();
    ASSERT_EQ(first_problems.size(), 1u);
    // No file has changed since the first load, yet the same problem must be reported again,
    // because the first batch has already been taken.
    std::shared_ptr<const DescriptorRegistry> second = load();
    EXPECT_EQ(take_descriptor_diagnostics(), first_problems);
    EXPECT_NE(second->find_descriptor("alpha"), nullptr);

    dir.write(languages / "beta.toml", descriptor_toml(lang("beta", {"be"})));
    std::shared_ptr<const DescriptorRegistry> third = load();
    EXPECT_NE(third->find_descriptor("beta"), nullptr);
    // Overwrites `alpha.toml` in place with another id. `alpha` must disappear, which a reload
    // that only added new descriptors would get wrong.
    dir.write(languages / "alpha.toml", descriptor_toml(lang("gamma", {"al"})));
    std::shared_ptr<const DescriptorRegistry> fourth = load();
    EXPECT_EQ(fourth->find_descriptor("alpha"), nullptr);
    EXPECT_NE(fourth->find_descriptor("gamma"), nullptr);
    // `broken.toml` is still there and the last two loads were not followed by a take, so their
    // problems are removed here before another test can see them.
    take_descriptor_diagnostics();
}

} // namespace
} // namespace qel
