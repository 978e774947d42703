/*
 * Pins down how a document is classed from its path, test flag and code, and how a path and a text
 * become one normalized string. The profile tests run a table through doc_profile and check the
 * printed names. The normalization tests first state the exact output of normalized_input, then
 * use that output as the yardstick for is_normalized_text.
 */
#include "core/markdown/doc_profile.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(DocProfile, DecidedByNameTestFlagAndCode) {
    struct Case {
        bool is_test;
        std::filesystem::path path;
        bool has_source_blocks;
        std::string_view code;
        DocProfile expected;
    };
    // The rows show the precedence. The exact name overview.md wins even over the test flag, then
    // the flag decides, then source blocks or code that is not blank give Impl, and the rest is
    // Spec. Overview.md misses on case, and U+3000 counts as white space.
    const Case cases[] = {
        {false, "/p/.qel/source/overview.md", true, "x", DocProfile::Overview},
        {true, "/p/.qel/test/overview.md", false, "", DocProfile::Overview},
        {false, "/p/.qel/source/Overview.md", false, "", DocProfile::Spec},
        {true, "/p/.qel/test/a.md", true, "x", DocProfile::Test},
        {false, "/p/.qel/source/a.md", true, "", DocProfile::Impl},
        {false, "/p/.qel/source/a.md", false, "let a;\n", DocProfile::Impl},
        {false, "/p/.qel/source/a.md", false, " \n\t\u3000", DocProfile::Spec},
        {false, "/p/.qel/source/", false, "", DocProfile::Spec},
        {false, "/p/.qel/source/\xff.md", false, "", DocProfile::Spec},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc_profile(c.is_test, c.path, c.has_source_blocks, c.code), c.expected)
            << c.path;
    }
}

TEST(DocProfile, Names) {
    EXPECT_EQ(doc_profile_name(DocProfile::Overview), "Overview");
    EXPECT_EQ(doc_profile_name(DocProfile::Spec), "Spec");
    EXPECT_EQ(doc_profile_name(DocProfile::Impl), "Impl");
    EXPECT_EQ(doc_profile_name(DocProfile::Test), "Test");
}

TEST(NormalizedInput, IgnoresLineEndingsAndTrailingWhiteSpace) {
    const std::filesystem::path path = "/p/.qel/source/a.md";
    const std::string expected = "/p/.qel/source/a.md\n# A\n\ntext\n";
    EXPECT_EQ(normalized_input(path, "# A\n\ntext"), expected);
    EXPECT_EQ(normalized_input(path, "# A\r\n\r\ntext\r\n\r\n  \t\n"), expected);
    // A lone carriage return is content.
    EXPECT_EQ(normalized_input(path, "a\rb"), "/p/.qel/source/a.md\na\rb\n");
    // Empty text still gets its final line feed, so an empty line follows the path line.
    EXPECT_EQ(normalized_input(path, ""), "/p/.qel/source/a.md\n\n");
}

// Readers that skip the copy when a text is already normalised must agree with the copy.
TEST(NormalizedInput, NormalizedTextIsWhatFollowsThePathLine) {
    for (std::string_view text : {"a\n", "# A\n\ntext\n", "a\rb\n", "", "\n", "a", "a\n\n", "a \n",
                                  "a\r\n", "a\r\nb\n", "a\rb", "a\n\t\n", "\xc3\xa9\n"}) {
        // An empty path leaves just a line feed in front, which substr(1) drops. The text "" is
        // then compared with "\n" and is not normalized, while "\n" itself is.
        std::string normalized = normalized_input(std::filesystem::path(), text);
        bool same = std::string_view(normalized).substr(1) == text;
        EXPECT_EQ(is_normalized_text(text), same) << testing::PrintToString(std::string(text));
    }
}

} // namespace
} // namespace qel
