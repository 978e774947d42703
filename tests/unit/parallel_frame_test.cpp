#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/parallel_frame.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

// Every index once, each under the caller's descriptor root, whether the items run on the
// calling thread alone or are shared with helping threads; the caller's root is kept.
TEST(ForEachInParallelFrame, RunsEveryItemOnceUnderTheCallersRoot) {
    for (std::size_t count : {0u, 1u, 7u, 8u, 200u}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::optional<stdfs::path>> roots(count);
        with_workspace_descriptor_root(stdfs::path("/ws/pkg"), [&] {
            for_each_in_parallel_frame(count, [&](std::size_t i) {
                runs[i].fetch_add(1);
                roots[i] = workspace_descriptor_root();
            });
            EXPECT_EQ(workspace_descriptor_root(), std::optional<stdfs::path>("/ws/pkg"));
        });
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << count << " items, item " << i;
            EXPECT_EQ(roots[i], std::optional<stdfs::path>("/ws/pkg")) << count << " items";
        }
    }
}

// A cached result is kept for as long as what it read still holds: the reads of items run on
// helping threads must reach the caller's recorder, in the order a serial run asks them.
TEST(ForEachInParallelFrame, FileQueriesReachTheCallersRecorderInItemOrder) {
    TempDir dir;
    std::vector<stdfs::path> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(dir.write("f" + std::to_string(i) + ".md", "text " + std::to_string(i)));
    }
    files.push_back(dir.path() / "missing.md");

    auto asked = [&](bool parallel) {
        fs::DependencyRecorder recorder;
        auto item = [&](std::size_t i) { (void)fs::read_text(files[i]); };
        if (parallel) {
            for_each_in_parallel_frame(files.size(), item);
        } else {
            for (std::size_t i = 0; i < files.size(); ++i) {
                item(i);
            }
        }
        return recorder.take();
    };
    std::vector<fs::Query> serial = asked(false);
    std::vector<fs::Query> parallel = asked(true);
    ASSERT_EQ(serial.size(), files.size());
    EXPECT_EQ(parallel, serial);

    // Paused recorders stay paused for the items too.
    fs::DependencyRecorder outer;
    {
        fs::RecordingPause pause;
        for_each_in_parallel_frame(files.size(),
                                   [&](std::size_t i) { (void)fs::read_text(files[i]); });
    }
    EXPECT_TRUE(outer.take().empty());
}

TEST(ForEachInParallelFrame, DescriptorProblemsOfHelpingThreadsReachTheCaller) {
    (void)take_descriptor_diagnostics();
    std::vector<Diagnostic> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back(Diagnostic::error("/ws/d" + std::to_string(i) + ".toml", "bad"));
    }
    for_each_in_parallel_frame(expected.size(),
                               [&](std::size_t i) { push_descriptor_diagnostic(expected[i]); });
    std::vector<Diagnostic> met = take_descriptor_diagnostics();
    auto by_path = [](const Diagnostic& a, const Diagnostic& b) { return a.path < b.path; };
    std::sort(met.begin(), met.end(), by_path);
    std::sort(expected.begin(), expected.end(), by_path);
    EXPECT_EQ(met, expected);
}

// As in a serial run, the first failing item's exception comes out, and only after every
// thread stopped (the items' captures are gone once the call returns).
TEST(ForEachInParallelFrame, RethrowsTheLowestFailingItem) {
    std::atomic<int> finished{0};
    try {
        for_each_in_parallel_frame(100, [&](std::size_t i) {
            if (i == 30 || i == 70) {
                throw std::runtime_error("item " + std::to_string(i));
            }
            finished.fetch_add(1);
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 30");
    }
    EXPECT_GE(finished.load(), 30);
}

} // namespace
} // namespace qel
