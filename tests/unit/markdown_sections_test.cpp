/*
 * Checks how markdown text is cut at its H2 headings into a map from section title to body, and
 * how a heading title becomes a canonical one. The title cases call
 * canonical_section_title_for_doc directly, with and without configured labels, and the vocabulary
 * table is checked for its shape and order. The section cases run whole texts through the splitter
 * and compare the complete map. The last test joins both parts by passing a label and the test
 * flag through the splitter to the titles.
 */
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

const LabelOverrides kNoOverrides;

// The flag changes the result for `Implementation` and `実装`: Source in an ordinary document, Test
// in a test document. `Source` with the flag set stays Source, so the flag must not be applied to
// a title that is already canonical.
TEST(CanonicalSectionTitle, MapsAliasesAndLeavesOthersUnchanged) {
    struct Case {
        std::string_view title;
        bool is_test;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Purpose", false, "Purpose"},
        {"Overview", false, "Purpose"},
        {"概要", false, "Purpose"},
        {"目的", true, "Purpose"},
        {"仕様", false, "Contract"},
        {"契約", false, "Contract"},
        {"API", false, "Exports"},
        {"公開API", false, "Exports"},
        {"Interface", false, "Exports"},
        {"Expose", false, "Exports"},
        {"Exposes", false, "Exports"},
        {"Uses", false, "Imports"},
        {"Source", true, "Source"},
        {"ケース", false, "Cases"},
        {"Verification", false, "Test"},
        {"検証", false, "Test"},
        {"テスト", false, "Test"},
        {"対象", false, "Covers"},
        {"Architecture", false, "Architecture"},
        {"Rules", false, "Rules"},
        {"Implementation", false, "Source"},
        {"Implementation", true, "Test"},
        {"実装", false, "Source"},
        {"実装", true, "Test"},
        // Matching is exact and case-sensitive.
        {"purpose", false, "purpose"},
        {"implementation", false, "implementation"},
        {"Sources", false, "Sources"},
        {"Notes", false, "Notes"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonical_section_title_for_doc(c.title, kNoOverrides, c.is_test), c.expected)
            << "title: " << c.title << " test: " << c.is_test;
    }
}

// The first section in vocabulary order that accepts the title wins, whether by its label or by an
// alias. With `contract` labelled `Overview`, the title `Overview` reaches Purpose first and
// becomes Purpose.
TEST(CanonicalSectionTitle, AcceptsConfiguredLabels) {
    struct Case {
        LabelOverrides overrides;
        std::string_view title;
        std::string_view expected;
    };
    const Case cases[] = {
        {{{"purpose", "Why"}}, "Why", "Purpose"},
        {{{"purpose", "  Why \t"}}, "Why", "Purpose"},
        {{{"source", "コード"}}, "コード", "Source"},
        {{{"rules", "Policies"}}, "Policies", "Rules"},
        // The key is the lower-case canonical title; other spellings of the key do nothing.
        {{{"Purpose", "Why"}}, "Why", "Why"},
        // The value is compared exactly after trimming.
        {{{"purpose", "Why"}}, "why", "why"},
        // Rows are tried in order, so a label naming a later built-in alias wins for the
        // earlier section.
        {{{"purpose", "Contract"}}, "Contract", "Purpose"},
        // A configured label cannot steal a built-in alias of an earlier section.
        {{{"contract", "Overview"}}, "Overview", "Purpose"},
        {{{"source", "Implementation"}}, "Implementation", "Source"},
        {{{"test", "Implementation"}}, "Implementation", "Test"},
        // A blank label never makes an empty heading a section.
        {{{"purpose", "  "}}, "", ""},
    };
    for (const auto& c : cases) {
        // With the flag false, `Implementation` would give Source. The case that labels `test`
        // with it expects Test, so a configured label has to win over the mapping that depends on
        // the flag.
        EXPECT_EQ(canonical_section_title_for_doc(c.title, c.overrides, false), c.expected)
            << "title: " << c.title;
    }
}

TEST(CanonicalSectionTitle, TableListsTheVocabularyInOrder) {
    std::vector<std::string_view> titles;
    for (const auto& row : canonical_section_titles()) {
        titles.push_back(row.title);
        // This asserts instead of expecting because front() on an empty list is undefined
        // behaviour.
        ASSERT_FALSE(row.aliases.empty());
        EXPECT_EQ(row.aliases.front(), row.title);
        EXPECT_EQ(row.override_key, ascii_lower(row.title));
    }
    // The order matters as much as the content: moving a row changes which section wins when a
    // label equals the title or alias of another section.
    const std::vector<std::string_view> expected = {
        "Purpose", "Contract", "Exports", "Imports",      "Source",
        "Cases",   "Test",     "Covers",  "Architecture", "Rules"};
    EXPECT_EQ(titles, expected);
}

TEST(Sections, SplitsAtH2HeadingsOutsideFences) {
    struct Case {
        std::string_view name;
        std::string_view text;
        SectionMap expected;
    };
    // A fence opened with four backticks is not closed by three, so in the unclosed case `##
    // Contract` remains body text of Source. For line endings, CRLF becomes a plain line feed in
    // the body, while a carriage return in the middle of a line is kept.
    const Case cases[] = {
        {"no H2 heading", "# Title\n\nprose\n```ts\ncode\n```\n", {}},
        {"text before the first heading is dropped",
         "intro\n## Purpose\nwhy\n",
         {{"Purpose", "why"}}},
        {"aliases canonicalised, later section wins",
         "## Overview\nfirst\n## Purpose\nsecond\n",
         {{"Purpose", "second"}}},
        {"only leading and trailing line breaks are stripped",
         "## Purpose\n\n\n  indented\n\nmore  \n\n\n## Contract\n",
         {{"Purpose", "  indented\n\nmore  "}, {"Contract", ""}}},
        {"heading title trimmed and unknown titles kept", "##   Notes  \nx\n", {{"Notes", "x"}}},
        {"not H2 headings",
         "## Purpose\n##Contract\n ## Contract\n### Contract\n##\tContract\n",
         {{"Purpose", "##Contract\n ## Contract\n### Contract\n##\tContract"}}},
        {"heading inside a fence is content",
         "## Source\n```md\n## Contract\n```\nafter\n",
         {{"Source", "```md\n## Contract\n```\nafter"}}},
        {"unclosed fence swallows later headings",
         "## Source\n````\n```\n## Contract\n",
         {{"Source", "````\n```\n## Contract"}}},
        {"CRLF line endings",
         "## Purpose\r\nwhy\r\n## Source\r\nx\r\n",
         {{"Purpose", "why"}, {"Source", "x"}}},
        {"CRLF body of several lines, blank lines around it",
         "## Purpose\r\n\r\none\r\n\r\ntwo\r\n\r\n## Source\r\nx",
         {{"Purpose", "one\n\ntwo"}, {"Source", "x"}}},
        {"a carriage return inside a line stays",
         "## Purpose\na\rb\r\nc\n",
         {{"Purpose", "a\rb\nc"}}},
        {"empty heading title", "## \nbody\n", {{"", "body"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sections_with_labels(c.text, kNoOverrides), c.expected) << c.name;
    }
}

TEST(Sections, TestFlagAndOverridesReachTheMap) {
    const std::string_view text = "## Implementation\ncode\n## Why   \nreason\n";
    // The label is padded here and the heading has trailing blanks, so they meet only if both
    // sides are trimmed.
    const LabelOverrides overrides = {{"purpose", " Why "}};
    EXPECT_EQ(sections_with_labels_for_doc(text, overrides, false),
              (SectionMap{{"Source", "code"}, {"Purpose", "reason"}}));
    // The same text now yields Test for `Implementation`, while the section found by its label is
    // unaffected by the flag.
    EXPECT_EQ(sections_with_labels_for_doc(text, overrides, true),
              (SectionMap{{"Test", "code"}, {"Purpose", "reason"}}));
    // The variant without a flag must equal the one with false, which makes an ordinary document
    // the default.
    EXPECT_EQ(sections_with_labels(text, overrides),
              sections_with_labels_for_doc(text, overrides, false));
}

} // namespace
} // namespace qel
