#include "lsp/index/indexing.hpp"
#include "rpc/log.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;
using qel::testing::TempDir;

// The log would repeat every finding on the test output; it is silenced for the call.
std::vector<Diagnostic> rebuild_problems(const fs::path& root) {
    auto log = rpc::logger("qel_lsp");
    auto level = log->level();
    log->set_level(spdlog::level::off);
    WorkspaceState state;
    state.roots = {root};
    std::vector<Diagnostic> problems;
    rebuild_workspace_packages(state, &problems);
    log->set_level(level);
    return problems;
}

std::size_t count_with(const std::vector<Diagnostic>& problems, const std::string& prefix,
                       const fs::path& path) {
    return std::count_if(problems.begin(), problems.end(), [&](const Diagnostic& d) {
        return d.message.rfind(prefix, 0) == 0 && d.path == path;
    });
}

TEST(RebuildProblems, SkippedPackagesAndDescriptorProblemsAreHandedOutOnce) {
    TempDir dir;
    dir.write("a/qel.config.toml", "[package]\nenabled = true\n");
    dir.write("a/.qel/descriptors/languages/bad.toml", "id = \"bad\"\n");
    dir.write("a/.qel/descriptors/package-managers/broken.toml", "id = 1\n");
    dir.write("off/qel.config.toml", "[package]\nenabled = false\n");
    std::vector<Diagnostic> problems = rebuild_problems(dir.path());
    EXPECT_EQ(count_with(problems,
                         "enabled package requires a recognized package manager "
                         "metadata file: " +
                             (dir.path() / "a").string(),
                         dir.path() / "a/qel.config.toml"),
              1u);
    EXPECT_EQ(count_with(problems, "failed to parse package manager manifest: ",
                         dir.path() / "a/.qel/descriptors/package-managers/broken.toml"),
              1u);
    // The language descriptors are read too, though the package is then skipped.
    EXPECT_EQ(count_with(problems, "failed to parse language descriptor: missing field `language`",
                         dir.path() / "a/.qel/descriptors/languages/bad.toml"),
              1u);
    // Each problem stands where the TOML reader puts it; a key missing from the top level
    // concerns the whole file.
    for (const Diagnostic& d : problems) {
        if (d.path.filename() == "broken.toml") {
            EXPECT_EQ(d.line, 1u);
            EXPECT_EQ(d.column, 6u);
        } else {
            EXPECT_FALSE(d.line.has_value()) << d.message;
        }
    }
    // Nothing about the disabled package, which is skipped silently.
    EXPECT_EQ(problems.size(), 3u);
}

// Far more problems than the per-thread list keeps: the ones met first must survive until the
// rebuild hands them out.
TEST(RebuildProblems, EarlyProblemsOfALargeWorkspaceAreKept) {
    TempDir dir;
    const int packages = 100;
    const int sources = 11;
    std::string missing_sources;
    for (int s = 0; s < sources; ++s) {
        missing_sources += "[[sources]]\nid = \"s" + std::to_string(s) + "\"\nkind = \"local\"\n" +
                           "path = \"missing" + std::to_string(s) + "\"\n";
    }
    for (int i = 0; i < packages; ++i) {
        std::string name = "p" + std::to_string(100 + i);
        dir.write(name + "/qel.config.toml", "[package]\nenabled = true\n");
        dir.write(name + "/.qel/descriptor-sources.toml", missing_sources);
    }
    std::vector<Diagnostic> problems = rebuild_problems(dir.path());
    const std::string message = "descriptor source `s0` resolved path does not exist: ";
    std::size_t first_sources =
        std::count_if(problems.begin(), problems.end(),
                      [&](const Diagnostic& d) { return d.message.rfind(message, 0) == 0; });
    EXPECT_EQ(first_sources, static_cast<std::size_t>(packages));
    EXPECT_EQ(count_with(problems, message + (dir.path() / "p100/missing0").string(),
                         dir.path() / "p100/.qel/descriptor-sources.toml"),
              1u);
}

} // namespace
} // namespace qel::lsp
