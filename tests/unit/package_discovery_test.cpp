/*
 * Checks two steps of handling a package: finding the package roots below a workspace, and reading
 * a package's name, version and dependencies through its package manager. Discovery returns either
 * sorted roots or an error text, and an explicit root replaces the search. Metadata reading
 * resolves the manager by id or alias from descriptors under the package root, then uses the
 * reader that its manifest names. Problems go into the RunState passed in. The descriptor root and
 * descriptor diagnostics outlive a single call, so the fixture resets them around its tests.
 */
#include "core/package/package_discovery.hpp"
#include "core/package/read_package_metadata.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/package_manager/manifest.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

// Makes results comparable across temporary directories by writing them relative to the fixture
// root with forward slashes. The root itself becomes `.`, and a result without roots gives an
// empty list instead of an access to a missing value.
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
    // The exclusion holds below a package as well: `b` is a root, yet the `node_modules` inside it
    // is not entered.
    dir.write("b/node_modules/x/qel.config.toml", "");

    // Passing no explicit root is what starts the search of the tree.
    DiscoveryResult result = discover_package_roots(dir.path(), std::nullopt);
    ASSERT_TRUE(result) << result.error;
    // As plain text, `-` (0x2d) and `.` (0x2e) sort before `/` (0x2f), which would put `a/x` after
    // `a-b` and `a.c`. By component, `a` is a prefix of both names and comes first. Nested
    // packages are listed beside the package that contains them.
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

// A relative root is resolved against the workspace and an absolute one is returned unchanged. The
// configured directories `a` and `b` are there to show that no search adds to the result.
TEST(DiscoverPackageRoots, AnExplicitRootIsTheOnlyPackage) {
    TempDir dir;
    dir.write("a/qel.config.toml", "");
    dir.write("b/qel.config.toml", "");

    DiscoveryResult relative = discover_package_roots(dir.path(), stdfs::path("b"));
    ASSERT_TRUE(relative) << relative.error;
    EXPECT_EQ(*relative.roots, std::vector<stdfs::path>{dir.path() / "b"});

    // This directory is not created and lies outside the workspace `a` passed below, so neither
    // existence nor containment is required of an explicit root.
    const stdfs::path elsewhere = dir.path() / "not-searched";
    DiscoveryResult absolute = discover_package_roots(dir.path() / "a", elsewhere);
    ASSERT_TRUE(absolute) << absolute.error;
    EXPECT_EQ(*absolute.roots, std::vector<stdfs::path>{elsewhere});
}

TEST(DiscoverPackageRoots, AnUnreadableWorkspaceIsAnError) {
    TempDir dir;
    DiscoveryResult result = discover_package_roots(dir.path() / "missing", std::nullopt);
    EXPECT_FALSE(result);
    // The message has to contain the path, so that a user can tell which directory failed.
    EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;
}

// ---------------------------------------------------------------------------------------------
// Metadata of a package through its package manager

const char* const npm_manifest = "id = \"npm\"\n"
                                 "display_name = \"npm\"\n"
                                 "aliases = [\"node\"]\n"
                                 "metadata_files = [\"package.json\"]\n"
                                 "lockfiles = [\"package-lock.json\"]\n"
                                 "metadata_reader = \"node-package-json\"\n";

struct ReadPackageMetadataTest : ::testing::Test {
    TempDir dir;
    stdfs::path root;

    void SetUp() override {
        set_workspace_descriptor_root(std::nullopt);
        root = dir.mkdir("pkg");
        dir.write("pkg/qel.config.toml", "");
        // The descriptor is placed under the package root, not a workspace root, so the manager is
        // found only if the lookup uses the package's own descriptors.
        dir.write("pkg/.qel/descriptors/package-managers/npm.toml", npm_manifest);
    }
    void TearDown() override {
        set_workspace_descriptor_root(std::nullopt);
        // Taking the diagnostics empties the list, which keeps problems recorded here out of later
        // tests.
        take_descriptor_diagnostics();
    }

    Package package(std::string manager) const { return Package{root, Config{}, manager}; }
};

TEST_F(ReadPackageMetadataTest, ReadsWithTheReaderOfTheManagerFoundUnderThePackageRoot) {
    dir.write("pkg/package.json", R"({"name": "demo", "version": "0.3.1",
        "dependencies": {"left-pad": "^1.3.0"}, "devDependencies": {"jest": "^29"}})");
    const PackageMetadata expected{"demo", "0.3.1", {{"left-pad", "^1.3.0"}}, {{"jest", "^29"}}};
    // `node` is an alias in the npm manifest, so both names must lead to the same reader and the
    // same metadata.
    for (const char* manager : {"npm", "node"}) {
        RunState run_state;
        EXPECT_EQ(read_package_metadata(package(manager), run_state), expected) << manager;
        EXPECT_TRUE(run_state.diagnostics.empty()) << manager;
    }
    // The package's descriptor root lasts only as long as the lookup.
    EXPECT_FALSE(workspace_descriptor_root());
}

TEST_F(ReadPackageMetadataTest, ReportsProblemsAndGivesNone) {
    struct Case {
        const char* name;
        std::string manager;
        // No value means that the file is not written at all.
        std::optional<std::string> package_json;
        Diagnostic expected;
    };
    const Case cases[] = {
        {"unknown manager", "cargo", "{}",
         Diagnostic::error(root, "unknown package manager `cargo`")},
        {"metadata file missing", "node", std::nullopt,
         Diagnostic::error(root, "package manager `npm` metadata file is missing")},
        {"reader failure", "npm", R"({"name": "demo", "version": 2})",
         Diagnostic::error(root / "package.json", "package metadata requires name and version")},
    };
    for (const Case& c : cases) {
        // The cases share one package directory. Without this removal, the missing-file case would
        // still see the `{}` written by the case before it. Removing a file that does not exist is
        // not an error.
        stdfs::remove(root / "package.json");
        if (c.package_json) {
            dir.write("pkg/package.json", *c.package_json);
        }
        RunState run_state;
        EXPECT_FALSE(read_package_metadata(package(c.manager), run_state)) << c.name;
        // Comparing the whole list also rejects extra problems. The path differs by cause: the
        // package root when the manager or file is not found, the file itself when its reader
        // fails.
        EXPECT_EQ(run_state.diagnostics, std::vector<Diagnostic>{c.expected}) << c.name;
    }
}

TEST(ReadPackageMetadataForManager, DispatchesOnTheManifestReader) {
    TempDir dir;
    dir.write("Cargo.toml", "[package]\nname = \"crate\"\nversion = \"1.2.3\"\n"
                            "[dependencies]\nserde = \"1\"\n");
    // The manifest is built by hand and passed in, so this test needs no descriptor files and no
    // descriptor root.
    PackageManagerManifest manifest;
    manifest.id = "cargo";
    manifest.metadata_files = {"Cargo.toml"};
    manifest.metadata_reader = "cargo-toml";

    RunState run_state;
    EXPECT_EQ(read_package_metadata_for_manager(dir.path(), manifest, run_state),
              (PackageMetadata{"crate", "1.2.3", {{"serde", "1"}}, {}}));

    // A reader nobody knows reads nothing and names the package after its directory.
    manifest.metadata_reader = "Cargo-Toml";
    // Reader names are case-sensitive, so `Cargo-Toml` selects no reader although Cargo.toml is
    // present. The fallback version is 0.1.0, and the dependencies stay empty.
    EXPECT_EQ(read_package_metadata_for_manager(dir.path(), manifest, run_state),
              (PackageMetadata{dir.path().filename().string(), "0.1.0", {}, {}}));
    // The same run state served both calls, so this also shows that the fallback is silent here.
    EXPECT_TRUE(run_state.diagnostics.empty());
}

} // namespace
} // namespace qel
