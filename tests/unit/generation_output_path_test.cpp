/*
 * Pins down how output path patterns are expanded and how path values are prepared for them. Two
 * tables run through the same function with one shared context: the first expects text, the second
 * expects failure with an exact message. Doubled braces stand for literal ones, and single braces
 * must enclose a known name.
 */
#include "core/generation/output_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// The module value contains a slash, so text put before it joins its first component only:
// `test_{module}` gives `test_pkg/util`, not `pkg/test_util`.
const OutputPatternContext context{"src", "tests", "pkg/util", "py"};

TEST(GenerationOutputPattern, ExpandsPlaceholdersAndEscapes) {
    struct Case {
        std::string pattern;
        std::string expected;
    };
    // Braces are read from left to right. In `{{{module}}}` the first two give `{`, then
    // `{module}` gives `pkg/util`, and the last two give `}`.
    const Case cases[] = {
        {"{source_out}/{module}.{ext}", "src/pkg/util.py"},
        {"{test_out}/test_{module}.{ext}", "tests/test_pkg/util.py"},
        {"lib/{{x}}", "lib/{x}"},
        {"{{{module}}}", "{pkg/util}"},
        {"}}{{", "}{"},
        {"plain/path.txt", "plain/path.txt"},
        {"", ""},
        {"{ext}{ext}", "pypy"},
        {"d\xC3\xA9j\xC3\xA0/{module}", "d\xC3\xA9j\xC3\xA0/pkg/util"},
    };
    for (const Case& c : cases) {
        PatternExpansion result = expand_output_pattern(c.pattern, context);
        ASSERT_TRUE(result) << c.pattern << ": " << result.error;
        EXPECT_EQ(*result.text, c.expected) << c.pattern;
    }
}

TEST(GenerationOutputPattern, ReportsStrayBracesAndUnknownNames) {
    struct Case {
        std::string pattern;
        std::string message;
    };
    // In `{module}}` the first `}` closes the placeholder and the second is left stray; in `{{{`
    // the third brace opens a placeholder that never ends. Names must match exactly, so case and
    // inner spaces matter.
    const Case cases[] = {
        {"a}b", "unescaped `}` in output path pattern"},
        {"}", "unescaped `}` in output path pattern"},
        {"{module}}", "unescaped `}` in output path pattern"},
        {"{module", "unterminated output path placeholder"},
        {"src/{", "unterminated output path placeholder"},
        {"{{{", "unterminated output path placeholder"},
        {"{stem}", "unknown output path placeholder `{stem}`"},
        {"{}", "unknown output path placeholder `{}`"},
        {"{ module }", "unknown output path placeholder `{ module }`"},
        {"{Module}", "unknown output path placeholder `{Module}`"},
        // A failure anywhere spoils the whole pattern, even after good placeholders.
        {"{source_out}/{nope}/{ext}", "unknown output path placeholder `{nope}`"},
    };
    for (const Case& c : cases) {
        PatternExpansion result = expand_output_pattern(c.pattern, context);
        EXPECT_FALSE(result) << c.pattern;
        EXPECT_EQ(result.error, c.message) << c.pattern;
    }
}

TEST(GenerationOutputPattern, PatternValuesUseForwardSlashes) {
    EXPECT_EQ(path_pattern_value("out\\gen/src"), "out/gen/src");
    EXPECT_EQ(path_pattern_value("src"), "src");
    // A byte that is not valid UTF-8 becomes U+FFFD, which is the three bytes EF BF BD.
    EXPECT_EQ(path_pattern_value(std::string("bad\xFFname")), "bad\xEF\xBF\xBDname");
}

} // namespace
} // namespace qel
