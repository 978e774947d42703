/*
 * Checks how fenced blocks and statement tables are turned into the code of a document. Blocks are
 * joined with blank lines; a section without blocks falls back to its statement table; and the
 * code of a document is its primary section followed, unless switched off, by the code of other
 * sections. A comparison that avoids building the joined text is held to the same answers as the
 * join itself.
 */
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/generated_code.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Both line numbers are set to 1, as no expectation in these tests looks at them.
CodeFenceBlock block(std::string code, std::size_t index) {
    return CodeFenceBlock{std::move(code), index, 1, 1};
}

TEST(CodeFromFenceBlocks, JoinsWithBlankLines) {
    EXPECT_EQ(code_from_fence_blocks({}), "");
    EXPECT_EQ(code_from_fence_blocks({block("a", 0)}), "a\n");
    // List order counts, not the fence index: the block with index 3 stays ahead of the one with
    // index 1.
    EXPECT_EQ(code_from_fence_blocks({block("b", 3), block("a", 1)}), "b\n\na\n");
    // One empty block gives a line feed, while an empty list gives an empty string.
    EXPECT_EQ(code_from_fence_blocks({block("", 0)}), "\n");
}

// Told without building it whether blocks join to a code: the same answer as building it.
TEST(CodeFromFenceBlocks, ComparedWithoutJoining) {
    // Two of these lists join to the same text: the blocks "b" and "a", and the single block
    // "b\n\na", both give "b\n\na\n". The comparison must accept that text for either list.
    const std::vector<std::vector<CodeFenceBlock>> lists = {
        {},
        {block("", 0)},
        {block("a", 0)},
        {block("a\n", 0)},
        {block("b", 3), block("a", 1)},
        {block("b\n\na", 0)},
        {block("", 0), block("", 1)},
    };
    for (const auto& blocks : lists) {
        const std::string joined = code_from_fence_blocks(blocks);
        // Near misses for the comparison: the exact text, then one character too many, an extra
        // line feed, nothing at all, and a lone line feed.
        std::vector<std::string> codes = {joined, joined + "x", joined + "\n", "", "\n"};
        // The guard is needed because substr(1) throws on an empty string. The two added codes are
        // one character short, and of equal length with a different first character.
        if (!joined.empty()) {
            codes.push_back(joined.substr(0, joined.size() - 1));
            codes.push_back("x" + joined.substr(1));
        }
        // Each list is also compared with the text of every list, itself included, so the answer
        // cannot depend on how a text was split into blocks.
        for (const auto& other : lists) {
            codes.push_back(code_from_fence_blocks(other));
        }
        for (const std::string& code : codes) {
            SCOPED_TRACE(::testing::Message() << "joined: " << joined << " code: " << code);
            EXPECT_EQ(fence_blocks_make_code(blocks, code), joined == code);
        }
    }
}

TEST(CodeFromSection, PrefersBlocksThenTheStatementTable) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> body;
        std::vector<CodeFenceBlock> blocks;
        std::string_view expected;
    };
    const std::string_view table = "| Statement |\n|---|\n| `let a = 1;` |\n";
    // The column is found by its name in any case, and each kept cell becomes one line with its
    // backticks stripped. In the long case, row 2 has a blank cell and row 3 has none, so both are
    // dropped. The line "after" ends the table, so c(); is not read.
    const Case cases[] = {
        {"blocks win over a table", table, {block("x", 0)}, "x\n"},
        {"no body", std::nullopt, {}, ""},
        {"no table", "prose only", {}, ""},
        {"statement column, backticks and blanks",
         "intro\n| n | STATEMENT |\n| --- | --- |\n| 1 | `a();` |\n| 2 |  |\n| 3 |\n"
         "| 4 | ``b();`` |\nafter\n| 5 | c(); |\n",
         {},
         "a();\nb();\n"},
        {"first table without the column is skipped",
         "| name |\n|---|\n| x |\n\n| statement |\n|---|\n| y; |\n",
         {},
         "y;\n"},
        {"no statement column anywhere", "| name |\n|---|\n| x |\n", {}, ""},
        {"statement table without rows", "| statement |\n|---|\n", {}, ""},
        {"a statement made of backticks only is dropped", "| statement |\n|---|\n| `` |\n", {}, ""},
        {"table syntax inside a body", table, {}, "let a = 1;\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_from_section(c.body, c.blocks), c.expected) << c.name;
    }
}

TEST(GeneratedCodeForDoc, AppendsOtherSectionsUnlessSwitchedOff) {
    const std::string_view text = "## Purpose\n```ts\np\n```\n"
                                  "## Source\n```ts\nsource\n\n```\n"
                                  "## Test\n```ts\ntest\n```\n"
                                  "## Cases\n```ts\nc\n```\n"
                                  "## Exports\n```ts\ne\n```\n";
    BlockMap blocks = code_fence_blocks_by_section_for_doc(text, {}, false);
    const auto& source = blocks["Source"];
    // The last argument limits the result to the primary section. The body text "unused" has no
    // effect, since blocks are given, and the blank line at the end of the source block is
    // trimmed.
    EXPECT_EQ(generated_code_for_doc(false, "unused", source, blocks, true), "source\n");
    // Other code follows in document order; Test stays out of a source document.
    EXPECT_EQ(generated_code_for_doc(false, "unused", source, blocks, false),
              "source\n\np\n\nc\n\ne\n");
    // A test document's primary section is Test; Source stays out just the same.
    EXPECT_EQ(generated_code_for_doc(true, "", blocks["Test"], blocks, false),
              "test\n\np\n\nc\n\ne\n");
}

TEST(GeneratedCodeForDoc, DropsEmptyParts) {
    BlockMap only_other = {{"Cases", {block("c", 0)}}};
    EXPECT_EQ(generated_code_for_doc(false, std::nullopt, {}, only_other, false), "c\n");
    // With other sections switched off and no primary code, the block under Cases is not used, so
    // the result is empty.
    EXPECT_EQ(generated_code_for_doc(false, std::nullopt, {}, only_other, true), "");
    EXPECT_EQ(generated_code_for_doc(false, std::nullopt, {}, {}, false), "");
    // Empty blocks add nothing but line breaks, and those are trimmed away.
    BlockMap empty_blocks = {{"Source", {block("", 0)}}, {"Cases", {block("", 1)}}};
    EXPECT_EQ(generated_code_for_doc(false, "", empty_blocks["Source"], empty_blocks, false), "");
    // Code in the primary section alone, a trailing empty block trimmed.
    for (const BlockMap& only_source : {BlockMap{{"Source", {block("s", 0)}}},
                                        BlockMap{{"Source", {block("s", 0), block("", 1)}}}}) {
        // Source is passed as the primary section and is also in the map, but its code must come
        // out once.
        EXPECT_EQ(generated_code_for_doc(false, "", only_source.at("Source"), only_source, false),
                  "s\n");
    }
    // The statement table is the primary code when the section has no blocks.
    EXPECT_EQ(
        generated_code_for_doc(false, "| statement |\n|---|\n| a; |\n", {}, only_other, false),
        "a;\n\nc\n");
}

} // namespace
} // namespace qel
