/*
 * Classifies document paths in two ways: as source or test, and by the finer kind used for guided
 * authoring. The first test runs a table of paths against a workspace with one package at a
 * made-up root, the second passes no workspace at all, and the last writes a language descriptor
 * to disk so that root modules can be told from ordinary source documents.
 */
#include "lsp/workspace/doc_kinds.hpp"

#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

// Gives the package nothing but a root; its other settings keep their defaults, which the expected
// .qel/source and .qel/test directories rely on.
WorkspaceState state_with_package(const std::filesystem::path& root) {
    WorkspaceState state;
    PackageState package;
    package.package.root = root;
    state.packages.push_back(package);
    return state;
}

TEST(DocKinds, ByPackageRootsThenRelativeRootsThenFileName) {
    const WorkspaceState state = state_with_package("/w/pkg");
    const Config config;
    struct Case {
        // Empty for a document that has no path, which counts as source.
        std::optional<std::filesystem::path> path;
        DocKind doc;
        GuidedKind guided;
    };
    // When no root matches, a plain lower-case ".md" name means test, while "notes.py.md",
    // "notes.MD" and "notes" mean source. The name "overview.md" is an exception and stays source.
    // Directly under the source root it is the package overview; deeper down, or under the test
    // root, it is a directory overview.
    const Case cases[] = {
        {std::nullopt, DocKind::Source, GuidedKind::Source},
        {"/w/pkg/.qel/source/net/client.md", DocKind::Source, GuidedKind::Source},
        {"/w/pkg/.qel/test/net/client.md", DocKind::Test, GuidedKind::Test},
        // The test root is tested first, even with the source root's components further down.
        {"/w/pkg/.qel/test/.qel/source/a.md", DocKind::Test, GuidedKind::Test},
        // Inside the package but under neither root: the file name decides.
        {"/w/pkg/docs/notes.md", DocKind::Test, GuidedKind::Test},
        // Outside every package, by the relative roots as whole components.
        {"/x/.qel/test/a.txt", DocKind::Test, GuidedKind::Test},
        {"/x/.qel/source/a.md", DocKind::Source, GuidedKind::Source},
        {"/w/x.qel/test/a.txt", DocKind::Source, GuidedKind::Source},
        {"/x/notes.md", DocKind::Test, GuidedKind::Test},
        // A document whose name carries a language is a source document.
        {"/x/notes.py.md", DocKind::Source, GuidedKind::Source},
        {"/x/notes.MD", DocKind::Source, GuidedKind::Source},
        {"/x/notes", DocKind::Source, GuidedKind::Source},
        // Overviews.
        {"/w/pkg/.qel/source/overview.md", DocKind::Source, GuidedKind::PackageSourceOverview},
        {"/w/pkg/.qel/source/net/overview.md", DocKind::Source, GuidedKind::DirectoryOverview},
        {"/w/pkg/.qel/test/overview.md", DocKind::Test, GuidedKind::DirectoryOverview},
        {"/x/overview.md", DocKind::Source, GuidedKind::DirectoryOverview},
        {"/y/.qel/source/overview.md", DocKind::Source, GuidedKind::PackageSourceOverview},
    };
    for (const Case& c : cases) {
        std::string name = c.path ? c.path->string() : "(no path)";
        // Both answers are checked for the same path because the finer kind does not reveal the
        // other: a DirectoryOverview can be Source or Test.
        EXPECT_EQ(doc_kind_for_path(c.path, config, &state), c.doc) << name;
        EXPECT_EQ(guided_authoring_path_kind(c.path, config, &state), c.guided) << name;
    }
}

TEST(DocKinds, WithoutStateOnlyRelativeRootsAndFileNameCount) {
    const Config config;
    // The package's top-level overview is only recognised by its relative root.
    EXPECT_EQ(guided_authoring_path_kind(std::filesystem::path("/w/pkg/.qel/source/overview.md"),
                                         config, nullptr),
              GuidedKind::PackageSourceOverview);
    // No relative root occurs in this path, so the plain ".md" name decides.
    EXPECT_EQ(doc_kind_for_path(std::filesystem::path("/w/pkg/docs/a.md"), config, nullptr),
              DocKind::Test);
    EXPECT_EQ(doc_kind_for_path(std::filesystem::path("/w/pkg/.qel/test/a.md"), config, nullptr),
              DocKind::Test);
}

TEST(DocKinds, RootModulesByTheirLanguagesDescriptor) {
    testing::TempDir dir;
    std::string descriptor = testing::descriptor_toml(testing::lang("rust", {"rs"}));
    // The 11 characters replaced are "[language]" and its newline. The new key must come right
    // after that header, because a TOML key belongs to the table header above it. If the header
    // were absent, find would return npos and replace would throw.
    descriptor.replace(descriptor.find("[language]\n"), 11,
                       "[language]\nroot_module_markdown_names = [\"lib\"]\n");
    dir.write(".qel/descriptors/languages/rust.toml", descriptor);
    dir.write("qel.config.toml", "");
    // The state carries just the package root, so the descriptor has to be found on disk beneath
    // it.
    const WorkspaceState state = state_with_package(dir.path());
    const Config config;
    struct Case {
        std::filesystem::path relative;
        GuidedKind guided;
    };
    // The name "lib" marks a root module at any depth shown under the source root, and
    // "overview.md" keeps its own kind with a descriptor present.
    const Case cases[] = {
        {".qel/source/lib.rs.md", GuidedKind::RootModule},
        {".qel/source/net/lib.rs.md", GuidedKind::RootModule},
        {".qel/source/net/client.rs.md", GuidedKind::Source},
        {".qel/test/net/client.rs.md", GuidedKind::Test},
        {".qel/source/overview.md", GuidedKind::PackageSourceOverview},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guided_authoring_path_kind(dir.path() / c.relative, config, &state), c.guided)
            << c.relative;
    }
}

} // namespace
} // namespace qel::lsp
