// Rules that read the raw lines and fences: fence integrity, duplicate sections and code blocks
// that continue each other.

#include "core/markdown/rules/continued_blocks.hpp"
#include "core/markdown/rules/duplicate_sections.hpp"
#include "core/markdown/rules/fence_integrity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// No test here creates this file. The rules are handed the text directly, and the path is what
// their diagnostics must carry back.
const std::filesystem::path kDoc = "pkg/.qel/source/net/client.py.md";

// Reduces the findings to their messages in the order they were reported, so comparing the result
// also checks order and count. The EXPECT checks do not stop the helper: a wrong severity or path
// is recorded and the message is still returned.
std::vector<std::string> messages(const RunState& run_state) {
    std::vector<std::string> out;
    for (const auto& diagnostic : run_state.diagnostics) {
        // Every finding of these rules is an error about the document; where it points is
        // checked on its own below.
        EXPECT_EQ(diagnostic.severity, Severity::Error) << diagnostic.message;
        EXPECT_EQ(diagnostic.path, kDoc) << diagnostic.message;
        out.push_back(diagnostic.message);
    }
    return out;
}

// The check walks the lines with at most one open fence. A bare fence line with at least as many
// backticks as the opener closes it. One that is long enough but has an info word is reported and
// becomes the open fence, and a shorter one is content. Whatever is still open at the end is
// reported with the line where it opened.
TEST(CodeFenceIntegrity, ReportsUnclosedAndInterruptedFences) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"balanced fences", "# T\n```ts\na\n```\n\n```\nb\n```\n", {}},
        {"no fences at all", "plain\n", {}},
        {"never closed", "# T\n\n```ts\na\n", {"unterminated code fence opened at line 3"}},
        {"opener with an info word inside an open fence",
         "```ts\na\n```py\nb\n```\n",
         {"code fence opened at line 1 is not closed before a new fence opener at line 3"}},
        {"the interrupting opener becomes the open fence",
         "```ts\n```py\n```rs\nc\n",
         {"code fence opened at line 1 is not closed before a new fence opener at line 2",
          "code fence opened at line 2 is not closed before a new fence opener at line 3",
          "unterminated code fence opened at line 3"}},
        {"a longer bare fence closes", "```\na\n````\n", {}},
        {"a shorter fence line is content, info or not", "````md\n```ts\nx\n```\n````\n", {}},
        {"the interrupting opener's count decides what closes it",
         "```\n`````ts\nx\n```\n",
         {"code fence opened at line 1 is not closed before a new fence opener at line 2",
          "unterminated code fence opened at line 2"}},
        {"blank info after trimming closes", "```\nx\n```   \t\n", {}},
        {"indented fences count", "  ```ts\nx\n    ```\n", {}},
        {"CRLF lines", "```ts\r\nx\r\n```\r\n", {}},
        {"tildes are not fences", "~~~ts\nx\n", {}},
    };
    for (const auto& c : cases) {
        // Findings accumulate in the RunState, so each case needs a fresh one or it would also see
        // those of the cases before it.
        RunState run_state;
        check_code_fence_integrity(kDoc, c.text, run_state);
        EXPECT_EQ(messages(run_state), c.expected) << c.name;
    }
}

TEST(DuplicateSections, ReportsRepeatsOfOneCanonicalTitle) {
    struct Case {
        std::string_view name;
        std::string_view text;
        bool is_test;
        LabelOverrides overrides;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"distinct sections", "## Purpose\n## Contract\n## Source\n", false, {}, {}},
        {"three times, all against the first",
         "# T\n\n## Source\n\n\n\n\n\n## Source\n\n\n\n\n\n\n\n\n\n\n## Source\n",
         false,
         {},
         {"duplicate H2 section `Source`: first defined at line 3, repeated at line 9",
          "duplicate H2 section `Source`: first defined at line 3, repeated at line 20"}},
        {"aliases are the same section",
         "## Purpose\n## 概要\n",
         false,
         {},
         {"duplicate H2 section `Purpose`: first defined at line 1, repeated at line 2"}},
        {"Implementation is Source in a source document",
         "## Source\n## Implementation\n",
         false,
         {},
         {"duplicate H2 section `Source`: first defined at line 1, repeated at line 2"}},
        {"and Test in a test document",
         "## Source\n## 実装\n## テスト\n",
         true,
         {},
         {"duplicate H2 section `Test`: first defined at line 2, repeated at line 3"}},
        {"configured labels are aliases too",
         "## Purpose\n## Why\n",
         false,
         {{"purpose", "Why"}},
         {"duplicate H2 section `Purpose`: first defined at line 1, repeated at line 2"}},
        {"unknown titles repeat under their own name",
         "## Notes\n## Notes \n",
         false,
         {},
         {"duplicate H2 section `Notes`: first defined at line 1, repeated at line 2"}},
        {"headings inside fences do not count",
         "## Source\n```md\n## Source\n```\n",
         false,
         {},
         {}},
        {"H3 and indented headings do not count",
         "## Source\n### Source\n ## Source\n",
         false,
         {},
         {}},
    };
    for (const auto& c : cases) {
        RunState run_state;
        check_duplicate_sections(kDoc, c.text, c.overrides, c.is_test, run_state);
        EXPECT_EQ(messages(run_state), c.expected) << c.name;
    }
}

std::string continued_at(int line) {
    return "code block starting at line " + std::to_string(line) +
           " appears to continue the previous code block; merge the blocks or split at a "
           "top-level logical boundary";
}

// Neighbouring blocks are compared in pairs. A pair is reported when the earlier block ends in a
// comma, an opener or a backslash, when the later one starts with a closer, a dot or an indent, or
// when a ";" is followed by one of the given prefixes. Text or headings between the two blocks
// make no difference.
TEST(ContinuedCodeBlocks, ReportsBlocksThatReadAsContinuations) {
    const std::vector<std::string> no_prefixes;
    const std::vector<std::string> chain_prefixes = {".then", "catch"};
    struct Case {
        std::string_view name;
        std::string_view text;
        // A reference, so the two vectors above must be declared before the cases and live as long
        // as they do. A temporary list written inside a case would be unsafe to rely on here.
        const std::vector<std::string>& prefixes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"independent statements", "```\na = 1\n```\n\n```\nb = 2\n```\n", no_prefixes, {}},
        {"previous ends with a comma",
         "```\ncall(a,\n```\ntext\n```\nb)\n```\n",
         no_prefixes,
         {continued_at(6)}},
        {"previous ends with an opener after trailing blanks and blank lines",
         "```\nf = {  \n\n\n```\n```\nx\n```\n",
         no_prefixes,
         {continued_at(7)}},
        {"previous ends with a backslash",
         "```\na = 1 + \\\n```\n```\n2\n```\n",
         no_prefixes,
         {continued_at(5)}},
        {"current starts with a closer after leading blanks are removed",
         "```\na\n```\n```\n\n)\n```\n",
         no_prefixes,
         {continued_at(5)}},
        {"current starts with a dot",
         "```\na\n```\n```\n.b()\n```\n",
         no_prefixes,
         {continued_at(5)}},
        {"indented first line, whatever came before",
         "```\nx = 1\n```\n```\n    return x\n```\n",
         no_prefixes,
         {continued_at(5)}},
        {"tab-indented first line",
         "```\nx = 1\n```\n```\n\ty\n```\n",
         no_prefixes,
         {continued_at(5)}},
        {"semicolon then a merge prefix of the language",
         "```\np = fetch(u);\n```\n```\n.then(f)\n```\n```\nx;\n```\n```\ncatch (e) {}\n```\n",
         chain_prefixes,
         {continued_at(5), continued_at(11)}},
        {"semicolon with no descriptor prefixes is a boundary",
         "```\nx;\n```\n```\ncatch (e) {}\n```\n",
         no_prefixes,
         {}},
        {"merge prefix without the semicolon is not enough",
         "```\nx\n```\n```\ncatch (e)\n```\n",
         chain_prefixes,
         {}},
        {"blank blocks skip their pairs but still count as the previous block",
         "```\nf(a,\n```\n```\n\n  \n```\n```\nb)\n```\n",
         no_prefixes,
         {}},
        {"an unclosed last block takes no part", "```\nf(a,\n```\n```\nb)\n", no_prefixes, {}},
        {"blocks before any heading and in every section take part",
         "```\nf(a,\n```\n## Source\n```\nb)\n```\n",
         no_prefixes,
         {continued_at(6)}},
        {"a fence line with an info word inside a block is content",
         "```md\n```ts\nf(a,\n```\n```\nb\n```\n",
         no_prefixes,
         {continued_at(6)}},
    };
    for (const auto& c : cases) {
        RunState run_state;
        // The prefixes are passed in as a plain list, which lets these cases run without any
        // language descriptor.
        check_continued_code_blocks(kDoc, c.text, c.prefixes, run_state);
        EXPECT_EQ(messages(run_state), c.expected) << c.name;
    }
}

} // namespace
} // namespace qel
