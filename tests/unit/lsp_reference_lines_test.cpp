/*
 * Checks how a Markdown document is reduced to the lines that may refer to another document, and
 * how the links on them are resolved. scan_reference_lines does the scan, and reference_lines_for
 * keeps its result for a given path and text object. The last test covers the keys by which
 * resolved paths are compared. The caching switch is a setting outside the tests, so the one that
 * turns it off must turn it on again.
 */
#include "core/cache_switch.hpp"
#include "core/paths.hpp"
#include "lsp/features/reference_lines.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::lsp {
namespace {

namespace stdfs = std::filesystem;
using Kind = CompiledLinkTarget::Kind;

TEST(ReferenceLines, KeepsLinkingLinesAndTableRowsOutsideFences) {
    const std::string text = "# doc\n"                                          // 0
                             "Plain prose, no link.\n"                          // 1
                             "See [[pkg.util#parse]] and [u](../util.py.md).\n" // 2
                             "```py\n"                                          // 3
                             "[[pkg.hidden]]\n"                                 // 4
                             "  | inside | fence |\n"                           // 5
                             "```\n"                                            // 6
                             "  | pkg.util | parse |\n"                         // 7
                             "[web](https://example.com) [top](#top)\n"         // 8
                             "[[pkg/util]]";                                    // 9
    // Relative links resolve from this file's directory: ../util.py.md leaves source/pkg and
    // becomes /ws/pkg/.qel/source/util.py.md.
    const stdfs::path doc = "/ws/pkg/.qel/source/pkg/main.py.md";
    ReferenceLines lines = scan_reference_lines(doc, text);
    ASSERT_EQ(lines.size(), 3u);

    EXPECT_EQ(lines[0].number, 2u);
    EXPECT_FALSE(lines[0].table_row);
    EXPECT_EQ(lines[0].text, "See [[pkg.util#parse]] and [u](../util.py.md).");
    ASSERT_EQ(lines[0].links.size(), 2u);
    EXPECT_EQ(lines[0].links[0].kind, Kind::ModuleName);
    EXPECT_EQ(lines[0].links[0].path_part, "pkg.util");
    EXPECT_EQ(lines[0].links[0].fragment, "parse");
    EXPECT_EQ(lines[0].links[1].kind, Kind::MarkdownFile);
    EXPECT_EQ(lines[0].links[1].markdown_file, "/ws/pkg/.qel/source/util.py.md");
    EXPECT_EQ(lines[0].links[1].fragment, std::nullopt);

    EXPECT_EQ(lines[1].number, 7u);
    // An indented table row is kept even without a link, and its plain cells add nothing to links.
    EXPECT_TRUE(lines[1].table_row);
    EXPECT_TRUE(lines[1].links.empty());

    // External links and bare fragments name no document; a last line without a line break
    // counts.
    EXPECT_EQ(lines[2].number, 9u);
    ASSERT_EQ(lines[2].links.size(), 1u);
    EXPECT_EQ(lines[2].links[0].kind, Kind::ModulePath);
    EXPECT_EQ(lines[2].links[0].path_part, "pkg/util");
}

TEST(ReferenceLines, KeptWhileTheSameTextObjectLives) {
    const stdfs::path doc = "/ws/pkg/.qel/source/pkg/kept.py.md";
    auto first = std::make_shared<const std::string>("[[pkg.a]]\n");
    auto scanned = reference_lines_for(doc, first);
    ASSERT_EQ(scanned->size(), 1u);
    EXPECT_EQ(reference_lines_for(doc, first), scanned) << "same text object, same scan";

    // Another text object, even at a reused address, is scanned again.
    first.reset();
    auto second = std::make_shared<const std::string>("text\n[[pkg.b]]\n");
    auto rescanned = reference_lines_for(doc, second);
    ASSERT_EQ(rescanned->size(), 1u);
    EXPECT_EQ(rescanned->front().number, 1u);
    EXPECT_EQ(rescanned->front().links.front().path_part, "pkg.b");

    // The same text under another path is scanned for that path: relative links differ.
    auto linking = std::make_shared<const std::string>("[x](a.py.md)\n");
    auto here = reference_lines_for(doc, linking);
    auto there = reference_lines_for("/elsewhere/doc.py.md", linking);
    EXPECT_EQ(here->front().links.front().markdown_file, "/ws/pkg/.qel/source/pkg/a.py.md");
    EXPECT_EQ(there->front().links.front().markdown_file, "/elsewhere/a.py.md");

    set_caching_enabled(false);
    // With caching off each call makes its own scan. Both results live until the comparison ends,
    // so their addresses cannot coincide.
    EXPECT_NE(reference_lines_for(doc, second), reference_lines_for(doc, second));
    // EXPECT_NE lets the test continue after a mismatch, so the switch is restored for later tests
    // either way.
    set_caching_enabled(true);
}

// Searches look Markdown links up by `path_key`: two paths that `paths_equal` calls equal must
// have one key, or a reference is lost.
TEST(ReferenceLines, PathKeysAgreeWithPathEquality) {
    const char* paths[] = {"",      "/a/b", "/a//b", "/a/b/", "//a/b",  "a/b",      "a//b/",
                           "./a/b", "/a",   "/a/bc", "a",     "/a/./b", "/a/b/../c"};
    for (const char* a : paths) {
        for (const char* b : paths) {
            // Tests both directions over all ordered pairs: equal paths share a key, and different
            // paths must not.
            EXPECT_EQ(path_key(a) == path_key(b), paths_equal(a, b)) << a << " vs " << b;
        }
    }
    // The loop proves only agreement; this fixes the key itself, with repeated slashes reduced to
    // one, also at the start.
    EXPECT_EQ(path_key("//ws//pkg/x.py.md"), "/ws/pkg/x.py.md");
}

} // namespace
} // namespace qel::lsp
