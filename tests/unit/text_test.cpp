#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Both ways of reading lines: the list, and the walk that makes none.
TEST(SplitLines, FollowsTheLineRule) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\r\nb\r", {"a\r", "b\r"}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\r", {"\r"}},
        {"a\nb", {"a", "b"}},
        {"\n\nb\n", {"", "", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.lines) << "text: " << c.text;
        std::vector<std::string_view> walked;
        for (std::string_view line : text_lines(c.text)) {
            walked.push_back(line);
        }
        EXPECT_EQ(walked, c.lines) << "text: " << c.text;
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_EQ(trim("\u3000概要\u00a0"), "概要");
    EXPECT_EQ(trim("\u2003x\u2029"), "x");
    EXPECT_EQ(trim("\u200bx"), "\u200bx"); // zero-width space is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_start("  a "), "a ");
    EXPECT_EQ(trim_end("  a "), "  a");
    EXPECT_EQ(trim("\xff "), "\xff"); // invalid bytes are kept, never trimmed
    // Runs of ASCII and other white space, in turn, from either end.
    EXPECT_EQ(trim(" \t\u3000 \u00a0\fx y\u2029 \u3000\v "), "x y");
    EXPECT_EQ(trim_end("x\u00a0"), "x");
    EXPECT_EQ(trim_end("\u00e9 "), "\u00e9"); // a letter whose last byte is a continuation byte
    EXPECT_EQ(trim_start("\u00e9"), "\u00e9");
}

TEST(Utf8, ValidationAndLossyConversion) {
    EXPECT_TRUE(is_valid_utf8("plain 日本語"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // surrogate
    // Long stretches of ASCII are checked a word at a time: what follows them still counts,
    // wherever it falls against the word boundaries.
    const std::string ascii(13, 'a');
    for (std::size_t cut = 0; cut <= ascii.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string head = ascii.substr(0, cut);
        EXPECT_TRUE(is_valid_utf8(head + "日本" + ascii));
        EXPECT_FALSE(is_valid_utf8(head + "\xff" + ascii));
        EXPECT_FALSE(is_valid_utf8(ascii + head + "\xe6\x97"));     // cut short at the end
        EXPECT_FALSE(is_valid_utf8(head + "\xe6\x97" + ascii));     // cut short by ASCII
        EXPECT_FALSE(is_valid_utf8(head + "\xed\xa0\x80" + ascii)); // surrogate
    }
    EXPECT_EQ(utf8_lossy("a\xffz"), "a\uFFFDz");
    EXPECT_EQ(clamp_to_char_boundary("a日", 2), 1u);
    EXPECT_EQ(clamp_to_char_boundary("a日", 9), 4u);
}

TEST(Paths, ComparedByComponents) {
    EXPECT_TRUE(paths_equal("/a/b", "/a//b"));
    EXPECT_FALSE(paths_equal("/a/b", "/a/bc"));
    EXPECT_TRUE(paths_equal("/a/b/", "/a/b"));
    EXPECT_FALSE(paths_equal("/a/b", "/a"));
    EXPECT_FALSE(paths_equal("a/b", "/a/b"));
    EXPECT_TRUE(paths_equal("//a//b//", "/a/b"));
    EXPECT_FALSE(paths_equal("./a", "a"));
    EXPECT_FALSE(paths_equal("/", "//")) << "a root of separators alone is spelt as written";
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_EQ(strip_prefix("/a/b/c/d", "/a/b").value(), std::filesystem::path("c/d"));
    EXPECT_FALSE(strip_prefix("/x/b", "/a").has_value());
    EXPECT_EQ(component_count("/a/b/"), 3u);
}

// Ordered as the paths' components compare, one by one: the order maps of documents keep.
TEST(Paths, OrderedByComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", false},
        {"/a/b", "/a/c", true},
        {"/a/c", "/a/b", false},
        {"/a", "/a/b", true},
        {"/a-b", "/a/b", false},
        {"/a/b", "/a-b", true},
        {"/a/b", "/a//b", false},
        {"/a//b", "/a/b", false},
        {"/a/b", "/a/b/", true},
        {"/a/b/", "/a/b/c", true},
        {"a", "/a", false},
        {"/a", "a", true},
        {"", "a", true},
        {"/", "//", true},
        {"//", "//a", false},
        {"//a", "//", true},
        {"./a", "a", true},
        {"a//", "a/", false},
        // Told apart at the first differing byte, and next to runs of separators.
        {"/d/a.md", "/d/b.md", true},
        {"/d/b.md", "/d/a.md", false},
        {"/d/ab", "/d/a/c", false},
        {"/d/a/c", "/d/ab", true},
        {"/d//b", "/d/a", false},
        {"/d/a", "/d//b", true},
        {"/d/", "/d/a", true},
        {"/d/a", "/d/", false},
        {"/d/a/", "/d/a", false},
        {"/d/a", "/d/a//", true},
        {"/d//", "/d/", false},
        {"/d/a", "/d/a/b", true},
        {"/d/a/b", "/d/a", false},
        {"/a\xc3\xa9", "/az", false},
        {"/az", "/a\xc3\xa9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_less(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

} // namespace
} // namespace qel
