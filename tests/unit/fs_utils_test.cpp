#include "core/file_collection.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

std::vector<std::string> relative_names(const TempDir& dir, const CollectResult& result) {
    std::vector<std::string> out;
    for (const stdfs::path& p : result.files.value_or(std::vector<stdfs::path>{})) {
        out.push_back(p.lexically_relative(dir.path()).generic_string());
    }
    return out;
}

// A tree with everything collect_files must tell apart: nested files, the directories the skip
// flag leaves out (also deeper down), links of every sort, a link cycle and a FIFO.
struct CollectTree : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        dir.write("b.md", "b");
        dir.write("a.md", "a");
        dir.write("a/x.md", "x");
        dir.write("a-b/y.md", "y");
        dir.write("B.md", "B");
        dir.write("src/deep/er/z.py", "z");
        dir.write("docs/guide.md", "g");
        dir.write("node_modules/m/index.js", "m");
        dir.write(".git/HEAD", "h");
        dir.write("target/out.o", "o");
        dir.write(".agents/note", "n");
        dir.write(".opencode/note", "n");
        dir.write("src/docs/inner.md", "i");
        dir.write("src/docs.md", "not a directory, so never skipped");
        dir.write("Docs/kept.md", "names are compared exactly");
        stdfs::create_symlink(dir.path() / "a.md", dir.path() / "link-to-file.md");
        stdfs::create_directory_symlink(dir.path() / "src", dir.path() / "link-to-dir");
        stdfs::create_directory_symlink(dir.path(), dir.path() / "src" / "cycle");
        stdfs::create_symlink(dir.path() / "missing", dir.path() / "dangling.md");
        ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    }
};

TEST_F(CollectTree, ListsRegularFilesSortedByComponent) {
    CollectResult result = collect_files(dir.path(), false);
    ASSERT_TRUE(result) << result.error;
    // "a/x.md" sorts before "a-b" and "a.md": components are compared, not whole strings.
    EXPECT_EQ(relative_names(dir, result), (std::vector<std::string>{
                                               ".agents/note",
                                               ".git/HEAD",
                                               ".opencode/note",
                                               "B.md",
                                               "Docs/kept.md",
                                               "a/x.md",
                                               "a-b/y.md",
                                               "a.md",
                                               "b.md",
                                               "docs/guide.md",
                                               "node_modules/m/index.js",
                                               "src/deep/er/z.py",
                                               "src/docs/inner.md",
                                               "src/docs.md",
                                               "target/out.o",
                                           }));
}

TEST_F(CollectTree, SkipFlagLeavesOutKnownDirectoriesAtAnyDepth) {
    CollectResult result = collect_files(dir.path(), true);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(relative_names(dir, result), (std::vector<std::string>{
                                               "B.md",
                                               "Docs/kept.md",
                                               "a/x.md",
                                               "a-b/y.md",
                                               "a.md",
                                               "b.md",
                                               "src/deep/er/z.py",
                                               "src/docs.md",
                                           }));
}

TEST_F(CollectTree, StartingDirectoryIsNotItselfSkipped) {
    CollectResult result = collect_files(dir.path() / "docs", true);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(relative_names(dir, result), (std::vector<std::string>{"docs/guide.md"}));
}

TEST(CollectFiles, FailuresAreMessages) {
    TempDir dir;
    stdfs::path file = dir.write("plain.txt", "x");
    struct Case {
        stdfs::path directory;
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir.path() / "absent", "failed to read directory " + (dir.path() / "absent").string() +
                                    ": No such file or directory (os error 2)"},
        {file, "failed to read directory " + file.string() + ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        CollectResult result = collect_files(c.directory, false);
        EXPECT_FALSE(result.files) << c.directory;
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(CollectFiles, UnreadableSubdirectoryDiscardsEverything) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    TempDir dir;
    dir.write("a.md", "a");
    stdfs::path locked = dir.write("locked/b.md", "b").parent_path();
    stdfs::permissions(locked, stdfs::perms::none);
    CollectResult result = collect_files(dir.path(), false);
    EXPECT_FALSE(result.files);
    EXPECT_EQ(result.error,
              "failed to read directory " + locked.string() + ": Permission denied (os error 13)");
}

TEST(GlobMatchBytes, Cases) {
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"src/*.py", "src/a/b.py", true},
        {"a?c", "abc", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any/thing", true},
        {"**", "x", true},
        {"?", "", false},
        {"?", "/", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*.md", "dir/readme.md", true},
        {"*.md", "readme.md.bak", false},
        {"*a", "banana", true},
        {"*ana", "banana", true},
        {"b*na", "banana", true},
        {"[ab]", "a", false},   // no character classes
        {"[ab]", "[ab]", true}, // brackets are plain bytes
        {"\\*", "\\x", true},   // no escapes: "\" is a plain byte, "*" a wildcard
        {"\\*", "*", false},
        {"*", "*", true},
        {"a*", "a*", true},
        {"a*b", "a*xb", true},            // a "*" in the text must not pin the pattern's "*"
        {"?\xc3\xa9", "x\xc3\xa9", true}, // bytes, not characters
        {"?", "\xc3\xa9", false},         // "é" is two bytes
        {"??", "\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_match_bytes(c.pattern, c.text), c.matches)
            << "pattern '" << c.pattern << "' text '" << c.text << "'";
    }
}

TEST(GlobMatchBytes, PathologicalPatternsFinish) {
    // A backtracking matcher needs exponential time on these; ours is bounded by their product.
    std::string many_a(20000, 'a');
    std::string stars;
    for (int i = 0; i < 40; ++i) {
        stars += "*a";
    }
    EXPECT_FALSE(glob_match_bytes(stars + "*b", many_a));
    EXPECT_TRUE(glob_match_bytes(stars + "*", many_a));
    EXPECT_TRUE(glob_match_bytes(std::string(5000, '*') + "a", many_a));
    EXPECT_FALSE(glob_match_bytes(std::string(5000, '*') + "b", many_a));
    EXPECT_FALSE(glob_match_bytes("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ab", many_a));
}

TEST(IsExcluded, Cases) {
    struct Case {
        stdfs::path root;
        stdfs::path path;
        std::vector<std::string> patterns;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {"/w/pkg", "/w/pkg/build/x.py", {"build/*"}, true},
        {"/w/pkg", "/w/pkg/src/build/x.py", {"build/*"}, false},
        {"/w/pkg", "/w/pkg/src/build/x.py", {"*/build/*"}, true},
        {"/w/pkg/", "/w/pkg/build/x.py", {"build/*"}, true},
        {"/w/pkg", "/w/pkg/build/x.py", {}, false},
        {"/w/pkg", "/w/pkg/build/x.py", {"nope", "*.py"}, true},
        {"/w/pkg", "/w/pkg/build/x.py", {"nope", "*.rs"}, false},
        // Component-wise containment: "/w/pkg2" is not under "/w/pkg", so it stays absolute.
        {"/w/pkg", "/w/pkg2/build/x.py", {"build/*"}, false},
        {"/w/pkg", "/w/pkg2/build/x.py", {"/w/pkg2/*"}, true},
        {"/w/pkg", "rel/build/x.py", {"rel/*"}, true},
        {"/w/pkg", "/w/pkg/a//b.py", {"a/b.py"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_excluded(c.root, c.path, c.patterns), c.excluded)
            << c.root << " " << c.path << " " << ::testing::PrintToString(c.patterns);
    }
}

TEST(PathWithin, Cases) {
    struct Case {
        stdfs::path root;
        stdfs::path path;
        bool within;
    };
    const std::vector<Case> cases = {
        {"/w/pkg", "/w/pkg/src/../../etc/x", false},
        {"/w/pkg", "/w/pkg/./src/x", true},
        {"/w/pkg", "/w/pkg", true},
        {"/w/pkg", "/w/pkg/", true},
        {"/w/pkg", "/w/pkg/a/../b", true},
        {"/w/pkg", "/w/pkg/..", false},
        {"/w/pkg", "/w/pkgx/a", false},
        {"/w/pkg", "/w/other/../pkg/a", true},
        {"/w/pkg", "/../../w/pkg/a", true}, // nothing lies above "/"
        {"/w/pkg", "/w/pkg/../../../../w/pkg/a", true},
        {"/w/pkg", "/w/pkg/a/b/../../../pkg2", false},
        {"pkg", "pkg/a/../b", true},
        // A relative path that climbs out of its start stays outside, even if it re-enters a
        // directory of the same name.
        {"pkg", "pkg/../../pkg/a", false},
        {"pkg", "../pkg/a", false},
        {"../pkg", "../pkg/a", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_within(c.root, c.path), c.within) << c.root << " " << c.path;
    }
}

TEST(IsQelManagedFile, Cases) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        bool managed;
    };
    const std::vector<Case> cases = {
        {"first.py", "// Generated by qel. Do not edit. Source: a.md. Source-Hash: 00.\nx = 1\n",
         true},
        {"crlf.py", "# Generated by qel. Do not edit.\r\nx = 1\r\n", true},
        {"only-line.py", "<!-- Generated by qel. Do not edit. -->", true},
        {"second.py", "#!/usr/bin/env python\n# Generated by qel. Do not edit.\n", false},
        {"second-and-marker.py", "#!/bin/sh\n# Generated by qel.\n# qel-managed: true\n", true},
        {"marker-anywhere.toml", "a = 1\n\n# qel-managed: true", true},
        {"marker-first.toml", "qel-managed: true\n", true},
        {"case.py", "# generated by QEL\n# qel-managed: TRUE\n", false},
        {"empty.py", "", false},
        {"plain.py", "print('hi')\n", false},
        {"latin1.py", "# Generated by qel \xe9\n", false},
    };
    for (const Case& c : cases) {
        stdfs::path path = dir.write(c.name, c.content);
        EXPECT_EQ(is_qel_managed_file(path), c.managed) << c.name;
    }
    EXPECT_FALSE(is_qel_managed_file(dir.path() / "absent.py"));
    EXPECT_FALSE(is_qel_managed_file(dir.mkdir("a-directory")));
}

} // namespace
} // namespace qel
