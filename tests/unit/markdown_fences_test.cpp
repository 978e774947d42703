/*
 * Checks the reading of backtick fences from a single line up to whole documents. A line is first
 * split into run length and info text; that rule then decides which lines are code and which are
 * prose, and the section maps file each closed block, or each opening fence's label, under the
 * heading above it. Blocks carry the number of their opening fence and their line range, so the
 * tests trace both by hand. The last test runs the same scanners over very large inputs.
 */
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/fences.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// With no overrides, headings are matched to sections by their built-in titles alone.
const LabelOverrides kNoOverrides;

TEST(BacktickFence, RecognisesFenceLines) {
    struct Case {
        std::string_view line;
        std::optional<BacktickFence> expected;
    };
    // The number is the length of the backtick run, and the string is everything after it,
    // untrimmed. Unlike CommonMark, deep indentation and backticks in the info text are both
    // accepted. White space may precede the run, but control characters such as \x01 and \x7f may
    // not, and a run broken by a space does not add up to three.
    const Case cases[] = {
        {"```", BacktickFence{3, ""}},
        {"```ts", BacktickFence{3, "ts"}},
        {"````ts title=x ", BacktickFence{4, "ts title=x "}},
        {"        ```py", BacktickFence{3, "py"}}, // no indentation limit
        {"\t\u3000``` rust", BacktickFence{3, " rust"}},
        {"\v\r\f```x", BacktickFence{3, "x"}}, // every ASCII space character
        {"\u00a0```", BacktickFence{3, ""}},   // and the others
        {"\x7f```", std::nullopt},
        {"\x01```", std::nullopt},
        {"#```", std::nullopt},
        {"\u00e9```", std::nullopt},
        {"``` `a` ```", BacktickFence{3, " `a` ```"}},
        {"``", std::nullopt},
        {"`` `", std::nullopt},
        {"~~~", std::nullopt},
        {"a```", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backtick_fence(c.line), c.expected) << "line: " << c.line;
    }
}

TEST(FenceRule, DecidesWhatIsCode) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view code;  // extract_all_code_blocks
        std::string_view prose; // text_without_code_blocks
    };
    // A block closes at a bare fence at least as long as the one that opened it, so three
    // backticks inside a block of four are content. Fence lines appear in neither result. Code
    // blocks are joined by a blank line, which is why an empty block before "b" yields "\n\nb\n":
    // nothing, the separator, then "b" and the final line feed.
    const Case cases[] = {
        {"no fences", "a\nb", "", "a\nb\n"},
        {"one block before any heading", "a\n```ts\nx\n```\nb\n", "x\n", "a\nb\n"},
        {"four backticks are not closed by three", "````\n```\ny\n````\n", "```\ny\n", ""},
        {"a fence line with an info word is content", "```md\n```ts\nz\n```\nafter\n", "```ts\nz\n",
         "after\n"},
        {"a longer bare fence closes, trailing blanks allowed", "```\nx\n`````  \nafter\n", "x\n",
         "after\n"},
        {"indented closing fence", "```\nx\n   ```\n", "x\n", ""},
        {"tildes never fence", "~~~\nx\n~~~\n", "", "~~~\nx\n~~~\n"},
        {"unclosed fence is not code but is not prose either", "a\n```\nx\n", "", "a\n"},
        {"an unclosed fence after a block adds nothing to it", "```\nx\n```\nb\n```\ny\n\n", "x\n",
         "b\n"},
        {"blocks joined with a blank line, trailing breaks removed",
         "```\na\n\n\n```\n## S\n```\nb\r\n```\n", "a\n\nb\n", "## S\n"},
        {"an empty block still counts", "```\n```\n```\nb\n```\n", "\n\nb\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_all_code_blocks(c.text), c.code) << c.name;
        EXPECT_EQ(text_without_code_blocks(c.text), c.prose) << c.name;
    }
}

TEST(BlockMap, RecordsBlocksPerSectionWithLines) {
    // Fences open on lines 3 and 8; only the first closes, on line 5.
    const std::string_view text = "## Source\n\n```ts\nconst a\n```\n\n## Exports\n```ts\nb\n";
    // The fields of a block are its code, the number of its opening fence counted from 0, and its
    // first and last content lines counted from 1.
    BlockMap blocks = code_fence_blocks_by_section_for_doc(text, kNoOverrides, false);
    // The second block never closes: it is dropped, yet it took opening-fence number 1.
    EXPECT_EQ(blocks, (BlockMap{{"Source", {CodeFenceBlock{"const a", 0, 4, 4}}}}));
}

TEST(BlockMap, IndexCountsEveryOpeningFence) {
    const std::string_view text = "```\npre\n```\n"     // 1-3: before any heading, dropped
                                  "## Purpose\n"        // 4
                                  "```\n"               // 5
                                  "```\n"               // 6: empty block
                                  "## Implementation\n" // 7
                                  "```ts\n"             // 8
                                  "a\n"                 // 9
                                  "\n"                  // 10
                                  "\r\n"                // 11
                                  "```\n"               // 12
                                  "````md\n"            // 13
                                  "```ts\n"             // 14
                                  "```\n"               // 15
                                  "````\n";             // 16
    BlockMap source = code_fence_blocks_by_section_for_doc(text, kNoOverrides, false);
    // An empty block has no content line, so both of its line numbers name the closing fence, here
    // 6. The block at 9 to 11 loses its trailing blank lines from the code but keeps them in the
    // range.
    EXPECT_EQ(
        source,
        (BlockMap{
            {"Purpose", {CodeFenceBlock{"", 1, 6, 6}}},
            {"Source", {CodeFenceBlock{"a", 2, 9, 11}, CodeFenceBlock{"```ts\n```", 3, 14, 15}}},
        }));
    // The heading Implementation stands for the primary section, which is Source in a source
    // document and Test in a test document.
    BlockMap test = code_fence_blocks_by_section_for_doc(text, kNoOverrides, true);
    EXPECT_EQ(test.count("Test"), 1u);
    EXPECT_EQ(test.count("Source"), 0u);
}

// A block's code keeps its lines as written but for their line ends, whatever those are.
TEST(BlockMap, CodeLinesEndInLineFeeds) {
    struct Case {
        std::string_view text;
        std::string_view code;
    };
    // A carriage return inside a line stays, as in "a\rb". In "c\r\r\n" the line end takes one
    // carriage return, and the other goes with the breaks trimmed from the end of the block.
    const Case cases[] = {
        {"## Source\n```\na\n\nb\n\n```\n", "a\n\nb"},
        {"## Source\r\n```\r\na\r\n\r\nb\r\n\r\n```\r\n", "a\n\nb"},
        {"## Source\n```\na\rb\r\nc\r\r\n```\n", "a\rb\nc"},
        {"## Source\n```\n\n\n```\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BlockMap blocks = code_fence_blocks_by_section_for_doc(c.text, kNoOverrides, false);
        // The assertion ends the test before the element access below, which would read past the
        // end of an empty list.
        ASSERT_EQ(blocks["Source"].size(), 1u);
        EXPECT_EQ(blocks["Source"][0].code, c.code);
    }
}

// Labels need only an opening fence, so the unclosed "sh" is listed although a block map would
// drop its block. Words are split at Unicode white space too, so U+3000 before "rust" is skipped.
TEST(LabelMap, TakesTheFirstWordOfEachOpeningFence) {
    const std::string_view text = "```py\n```\n" // before any heading: nothing
                                  "## Source\n"
                                  "```ts title=a\n```\n"
                                  "```\n```\n"    // empty info: nothing
                                  "```   \n```\n" // blank info: nothing
                                  "```\u3000rust  x\n```\n"
                                  "## Cases\n"
                                  "````md\n```js\n```\n````\n" // inner fence is content
                                  "```sh\n";                   // unclosed, still labelled
    LabelMap labels = code_fence_labels_by_section_for_doc(text, kNoOverrides, false);
    EXPECT_EQ(labels, (LabelMap{{"Source", {"ts", "rust"}}, {"Cases", {"md", "sh"}}}));
}

TEST(LabelMap, UsesCanonicalTitlesWithOverrides) {
    const std::string_view text = "## Code\n```ts\n```\n";
    // The override maps the key "source" to the title used in the document, yet the result is
    // still filed under the canonical name Source.
    EXPECT_EQ(code_fence_labels_by_section_for_doc(text, {{"source", "Code"}}, false),
              (LabelMap{{"Source", {"ts"}}}));
    EXPECT_EQ(code_fence_blocks_by_section_for_doc(text, {{"source", "Code"}}, false),
              (BlockMap{{"Source", {CodeFenceBlock{"", 0, 3, 3}}}}));
}

TEST(FormatFenceLabels, QuotesAndJoins) {
    EXPECT_EQ(format_fence_labels({}), "");
    EXPECT_EQ(format_fence_labels({"ts"}), "`ts`");
    EXPECT_EQ(format_fence_labels({"ts", "py"}), "`ts`, `py`");
}

TEST(FenceScanners, HandleHugeInputs) {
    std::string many;
    // Fences alternate between opening and closing, so 50000 of them make 25000 closed blocks of
    // "x", with the other "x" lines as prose between them. The count is even, which leaves the
    // heading added below outside a block.
    for (int i = 0; i < 50000; ++i) {
        many += "```\nx\n";
    }
    many += "## Source\n";
    BlockMap blocks = code_fence_blocks_by_section_for_doc(many, kNoOverrides, false);
    EXPECT_TRUE(blocks.empty());
    // 25000 characters of code, 24999 separators of two line feeds and one final line feed make
    // 25000 + 49998 + 1 = 74999.
    EXPECT_EQ(extract_all_code_blocks(many).size(), 25000u * 3 - 1);

    // Each long line is 1 MiB. The middle one consists of spaces, and its full length must
    // survive: line breaks are trimmed from the end of a block, blanks are not.
    std::string long_line = "## Source\n" + std::string(1 << 20, '`') + "\n" +
                            std::string(1 << 20, ' ') + "\n" + std::string(1 << 20, '`') + "\n";
    blocks = code_fence_blocks_by_section_for_doc(long_line, kNoOverrides, false);
    ASSERT_EQ(blocks["Source"].size(), 1u);
    EXPECT_EQ(blocks["Source"][0].code.size(), std::size_t{1} << 20);
}

} // namespace
} // namespace qel
