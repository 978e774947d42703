/*
 * Checks the two predicates that judge a path before any document is parsed: whether it is a
 * template asset, and whether it may be an authoring document. No file is created here, so the
 * answers rest on the spelling of the path and the package's settings. The tables set near misses
 * beside accepted paths, to pin where matching stops.
 */
#include "core/markdown/discovery/candidate_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// A directory named exactly templates must lie between the source root and the file. Whole names
// are compared with case, so templates-old, my_templates and Templates fail, as does a file called
// templates.md.
TEST(TemplateAssetMarkdown, NeedsMdExtensionAndATemplatesDirectoryBelowTheSourceRoot) {
    struct Case {
        const char* root;
        const char* path;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/p", "/p/.qel/source/templates/a.md", true},
        {"/p", "/p/.qel/source/x/templates/deep/a.md", true},
        {"/p", "/p/.qel/source/templates/a.txt", false},
        {"/p", "/p/.qel/source/templates/a.MD", false},
        {"/p", "/p/.qel/source/Templates/a.md", false},
        {"/p", "/p/.qel/source/templates-old/a.md", false},
        {"/p", "/p/.qel/source/my_templates/a.md", false},
        {"/p", "/p/.qel/source/templates.md", false},
        {"/p", "/p/.qel/source/a.md", false},
        // Directories above the source root say nothing about the document.
        {"/home/u/templates/ws/p", "/home/u/templates/ws/p/.qel/source/a.md", false},
        {"/templates", "/templates/.qel/source/net/a.md", false},
        {"/p/templates", "/p/templates/.qel/source/templates/a.md", true},
        {"/p", "/p/.qel/test/templates/a.md", false},
        {"/p", "templates/a.md", false},
    };
    for (const Case& c : cases) {
        // The root differs between rows, so the package is built anew for each one.
        Package package;
        package.root = c.root;
        EXPECT_EQ(is_template_asset_markdown(package, c.path), c.expected) << c.path;
    }
}

TEST(AuthoringDocCandidatePath, AcceptsOnlyMarkdownUnderEitherRoot) {
    // The second exclude is written from the package root down, and it still shuts out the
    // absolute path of skip.md in the table.
    Package package;
    package.root = "/ws/pkg";
    package.config.excludes = {"*/generated/*", ".qel/source/skip.md"};
    struct Case {
        const char* path;
        bool expected;
    };
    // A file called just .md is refused: std::filesystem treats a leading dot as part of the stem,
    // so such a name has no extension.
    const std::vector<Case> cases = {
        {"/ws/pkg/.qel/source/a.md", true},
        {"/ws/pkg/.qel/source/net/client.py.md", true},
        {"/ws/pkg/.qel/source/overview.md", true},
        {"/ws/pkg/.qel/test/a_test.md", true},
        {"/ws/pkg/.qel/test/overview.md", true},
        // Not Markdown, or only looking like it.
        {"/ws/pkg/.qel/source/a.txt", false},
        {"/ws/pkg/.qel/source/a.md.bak", false},
        {"/ws/pkg/.qel/source/.md", false},
        {"/ws/pkg/.qel/source/a", false},
        // Outside both roots, including a sibling whose name merely starts like a root.
        {"/ws/pkg/README.md", false},
        {"/ws/pkg/.qel/sourcery/a.md", false},
        {"/ws/other/.qel/source/a.md", false},
        // Excluded and template assets.
        {"/ws/pkg/.qel/source/generated/a.md", false},
        {"/ws/pkg/.qel/source/skip.md", false},
        {"/ws/pkg/.qel/source/templates/a.md", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_authoring_doc_candidate_path(package, c.path), c.expected) << c.path;
    }
}

TEST(AuthoringDocCandidatePath, FollowsConfiguredRoots) {
    Package package;
    package.root = "/ws/pkg";
    package.config.roots.source_md = "docs/src";
    package.config.roots.test_md = "docs/test";
    EXPECT_TRUE(is_authoring_doc_candidate_path(package, "/ws/pkg/docs/src/a.md"));
    EXPECT_TRUE(is_authoring_doc_candidate_path(package, "/ws/pkg/docs/test/a.md"));
    // Configured roots replace the defaults and do not add to them: this path is accepted in the
    // previous test and refused here.
    EXPECT_FALSE(is_authoring_doc_candidate_path(package, "/ws/pkg/.qel/source/a.md"));
}

} // namespace
} // namespace qel
