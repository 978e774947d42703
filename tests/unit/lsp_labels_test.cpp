/*
 * Exercises the text helpers that work out what lies at a cursor position, such as a code fence, a
 * table cell or a word, together with path matching and the choice of section labels. The helpers
 * take plain text and zero-based positions, with columns counted in bytes.
 */
#include "lsp/workspace/labels.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

TEST(CursorHelpers, PositionInCodeFence) {
    const std::string text = "a\n```ts\ncode\n```js\n````\n```\nb\n";
    // lines: 0 a, 1 open, 2 content, 3 fence-looking content, 4 content (4 backticks < ... no:
    // four backticks close a three-backtick fence), 5 opens again, 6 content.
    const bool expected[] = {false, false, true, true, false, false, true, false};
    for (std::uint32_t line = 0; line < 8; ++line) {
        EXPECT_EQ(position_in_code_fence(text, line), expected[line]) << line;
    }
}

// A row needs a line of dashes below it. Bars there are optional and a trailing blank is accepted,
// but a leading colon without bars or a gap between dashes is not.
TEST(CursorHelpers, ContainsMarkdownTable) {
    EXPECT_TRUE(contains_markdown_table("| a |\n---"));
    EXPECT_TRUE(contains_markdown_table("x\n  | a | b |\n|---|---|\n"));
    EXPECT_FALSE(contains_markdown_table("| a |\n:--"));
    EXPECT_TRUE(contains_markdown_table("| a |\n--- "));
    EXPECT_FALSE(contains_markdown_table("| a |\n-- -"));
    EXPECT_FALSE(contains_markdown_table("| a |"));
}

TEST(CursorHelpers, RelativeRootsMatchWholeComponents) {
    EXPECT_TRUE(path_contains_relative_root("/w/pkg/.qel/test/a.md", ".qel/test"));
    EXPECT_FALSE(path_contains_relative_root("/w/x.qel/test/a.md", ".qel/test"));
    EXPECT_FALSE(path_contains_relative_root("/w/a.md", ""));
}

TEST(CursorHelpers, WordAndTableCell) {
    // On the last line each kanji takes three bytes, so "abc" starts at byte 7 and column 1 falls
    // inside the first character.
    const std::string text = "| `pkg/util` | x |\nplain word_1.x here\n日本 abc";
    EXPECT_EQ(word_at_position(text, 0, 5), "pkg/util");
    EXPECT_EQ(table_cell_at_position(text, 0, 5), "`pkg/util`");
    EXPECT_EQ(table_cell_at_position(text, 0, 13), "`pkg/util`"); // on a bar: the cell to the left
    EXPECT_EQ(word_at_position(text, 1, 8), "word_1.x");
    EXPECT_EQ(word_at_position(text, 1, 19), "here"); // at the end of the line
    EXPECT_EQ(word_at_position(text, 1, 20), std::nullopt);
    // Column 5 is the blank right after "plain"; a cursor touching the end of a word still selects
    // it.
    EXPECT_EQ(word_at_position(text, 1, 5), "plain");
    EXPECT_EQ(table_cell_at_position(text, 1, 2), std::nullopt);
    EXPECT_EQ(word_at_position(text, 2, 1), std::nullopt); // inside a kanji: clamped, no word
    EXPECT_EQ(word_at_position(text, 2, 8), "abc");
    EXPECT_EQ(word_at_position(text, 9, 0), std::nullopt);
}

TEST(ResolveLabel, OverridesThenApiThenCapitalised) {
    Config config;
    EXPECT_EQ(resolve_label("purpose", config), "Purpose");
    EXPECT_EQ(resolve_label("api", config), "API");
    EXPECT_EQ(resolve_label("Api", config), "API");
    EXPECT_EQ(resolve_label("", config), "");
    EXPECT_EQ(resolve_label("éclair", config), "Éclair");
    // Capitalising can lengthen a label, since "ß" becomes two letters.
    EXPECT_EQ(resolve_label("ßx", config), "SSx");
    EXPECT_EQ(resolve_label("概要", config), "概要");
    // Set last, because the checks above need a config without overrides.
    config.label_overrides["purpose"] = "Zweck";
    EXPECT_EQ(resolve_label("purpose", config), "Zweck");
}

} // namespace
} // namespace qel::lsp
