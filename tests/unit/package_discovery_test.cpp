#include "core/package/package_discovery.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

std::vector<std::string> relative_roots(const TempDir& dir, const DiscoveryResult& result) {
    std::vector<std::string> out;
    for (const stdfs::path& root : result.roots.value_or(std::vector<stdfs::path>{})) {
        out.push_back(root.lexically_relative(dir.path()).generic_string());
    }
    return out;
}

TEST(DiscoverPackageRoots, FindsEveryConfiguredDirectorySortedByComponent) {
    TempDir dir;
    dir.write("qel.config.toml", "");
    dir.write("b/qel.config.toml", "");
    // "a/x" sorts before "a-b" and "a.c" only when paths are compared component by component.
    dir.write("a-b/qel.config.toml", "");
    dir.write("a.c/qel.config.toml", "");
    dir.write("a/x/qel.config.toml", "");
    dir.write("a/x/deeper/qel.config.toml", "");
    // Not package configurations: other names, and directories discovery never enters.
    dir.write("c/QEL.config.toml", "");
    dir.write("c/qel.config.toml.bak", "");
    dir.write("c/qel.config.toml/inner.txt", ""); // a directory of that name holds no package
    dir.write("node_modules/dep/qel.config.toml", "");
    dir.write(".git/qel.config.toml", "");
    dir.write("target/qel.config.toml", "");
    dir.write("docs/example/qel.config.toml", "");
    dir.write("b/node_modules/x/qel.config.toml", "");

    DiscoveryResult result = discover_package_roots(dir.path(), std::nullopt);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(relative_roots(dir, result),
              (std::vector<std::string>{".", "a/x", "a/x/deeper", "a-b", "a.c", "b"}));
}

TEST(DiscoverPackageRoots, WorkspaceWithoutConfigurationHasNoPackages) {
    TempDir dir;
    dir.write("README.md", "");
    DiscoveryResult result = discover_package_roots(dir.path(), std::nullopt);
    ASSERT_TRUE(result) << result.error;
    EXPECT_TRUE(result.roots->empty());
}

TEST(DiscoverPackageRoots, AnExplicitRootIsTheOnlyPackage) {
    TempDir dir;
    dir.write("a/qel.config.toml", "");
    dir.write("b/qel.config.toml", "");

    DiscoveryResult relative = discover_package_roots(dir.path(), stdfs::path("b"));
    ASSERT_TRUE(relative) << relative.error;
    EXPECT_EQ(*relative.roots, std::vector<stdfs::path>{dir.path() / "b"});

    const stdfs::path elsewhere = dir.path() / "not-searched";
    DiscoveryResult absolute = discover_package_roots(dir.path() / "a", elsewhere);
    ASSERT_TRUE(absolute) << absolute.error;
    EXPECT_EQ(*absolute.roots, std::vector<stdfs::path>{elsewhere});
}

TEST(DiscoverPackageRoots, AnUnreadableWorkspaceIsAnError) {
    TempDir dir;
    DiscoveryResult result = discover_package_roots(dir.path() / "missing", std::nullopt);
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;
}

} // namespace
} // namespace qel
