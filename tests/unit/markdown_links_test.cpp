#include "core/markdown/link_validation.hpp"
#include "core/markdown/links.hpp"
#include "support/diagnostic_print.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using testing::TempDir;

// target, label (or "-" for none), kind, start, end: enough to see what was found and where.
struct Found {
    std::string target;
    std::string label;
    LinkKind kind;
    std::size_t start;
    std::size_t end;

    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << (f.kind == LinkKind::Wiki ? "wiki" : "md") << "{" << f.target << "|" << f.label
               << "@" << f.start << "-" << f.end << "}";
}

std::vector<Found> found(std::string_view text) {
    std::vector<Found> out;
    for (const ParsedLink& link : parsed_links(text)) {
        EXPECT_EQ(link.raw, std::string(text.substr(link.start, link.end - link.start)));
        out.push_back({link.target, link.label.value_or("-"), link.kind, link.start, link.end});
    }
    return out;
}

constexpr LinkKind W = LinkKind::Wiki;
constexpr LinkKind M = LinkKind::Markdown;

TEST(ParsedLinks, FindsLinksOutsideCodeSpansAndImages) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<Found> links;
    };
    const std::vector<Case> cases = {
        {"both kinds with offsets",
         "see [[a.b#Parse Config|the parser]] and [x](y.md)",
         {{"a.b#Parse Config", "the parser", W, 4, 35}, {"y.md", "x", M, 40, 49}}},
        {"trimmed parts",
         "[[ \u3000mod | cap ]] [ l ]( t )",
         {{"mod", "cap", W, 0, 18}, {"t", "l", M, 19, 29}}},
        {"empty wiki label is absent, empty Markdown label is present",
         "[[x| ]][](y)",
         {{"x", "-", W, 0, 7}, {"y", "", M, 7, 12}}},
        {"only the first bar splits", "[[x|a|b]]", {{"x", "a|b", W, 0, 9}}},
        {"inline code span hides a wiki link", "`[[x]]` [[y]]", {{"y", "-", W, 8, 13}}},
        {"longer span holds shorter backtick runs",
         "`` a ` [[x]] `` [[y]]",
         {{"y", "-", W, 16, 21}}},
        {"runs of another length do not close a span", "` x `` [[y]] `` `", {}},
        {"unpaired backtick hides nothing", "`a [[x]]", {{"x", "-", W, 3, 8}}},
        {"image is no link", "![alt](pic.png) [t](u)", {{"u", "t", M, 16, 22}}},
        {"bracket without parenthesis is no link", "[x] [y](z)", {{"z", "y", M, 4, 10}}},
        {"brackets do not nest", "[a [b](c)", {{"c", "a [b", M, 0, 9}}},
        {"parentheses do not nest", "[a](b (c))", {{"b (c", "a", M, 0, 9}}},
        {"unclosed wiki link ends the scan",
         "[[a]] [b](c) [[d e [f](g) [h]",
         {{"a", "-", W, 0, 5}, {"c", "b", M, 6, 12}}},
        {"unclosed bracket ends the scan", "[a](b) [c", {{"b", "a", M, 0, 6}}},
        {"unclosed parenthesis ends the scan", "[[w]] [a](b [[z]]", {{"w", "-", W, 0, 5}}},
        {"backtick run at the very end", "[[a]] ``", {{"a", "-", W, 0, 5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.text), c.links) << c.name;
    }
}

TEST(ParsedLinks, StaysLinearOnALongLineOfUnclosedBrackets) {
    // Every "[" finds the same far-away "]", which is not followed by "(".
    std::string text;
    const std::size_t count = 1'000'000;
    text.reserve(count * 2 + 16);
    for (std::size_t i = 0; i < count; ++i) {
        text += "[a";
    }
    text += "] [[w]]";
    std::vector<Found> links = found(text);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (Found{"w", "-", W, count * 2 + 2, count * 2 + 7}));
}

TEST(ParsedLinks, StaysLinearOnManyUnclosedBacktickRuns) {
    // Runs of every length from 1 up, none of them closed: each one has to be told quickly that
    // no run of its length follows.
    std::string text;
    const std::size_t runs = 2'000;
    for (std::size_t k = 1; k <= runs; ++k) {
        text.append(k, '`');
        text += " [[m" + std::to_string(k) + "]] [x] ![y](z) ";
    }
    std::vector<ParsedLink> links = parsed_links(text);
    ASSERT_EQ(links.size(), runs);
    for (std::size_t k = 1; k <= runs; ++k) {
        EXPECT_EQ(links[k - 1].target, "m" + std::to_string(k));
    }
}

TEST(LinkTargets, ModuleReferencesAreNeitherFilesNorExternal) {
    struct Case {
        std::string_view target;
        bool module;
    };
    const Case cases[] = {
        {"pkg.mod", true},
        {" pkg.mod#Parse Config ", true},
        {"mod#a/b", true},
        {"mod#x.md", true},
        {"", false},
        {"   ", false},
        {"#section", false},
        {"http://x", false},
        {"https://x", false},
        {"mailto:a@b", false},
        {"dir/mod", false},
        {"other.md", false},
        {"other.md#Sym", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(should_validate_module_link(c.target), c.module) << c.target;
    }
    EXPECT_EQ(strip_angle_brackets("<<a.md>>"), "a.md");
    EXPECT_EQ(strip_angle_brackets("><"), "");
    EXPECT_EQ(strip_angle_brackets("a<b>c"), "a<b>c");
}

TEST(CoverTargetsModule, MatchesDottedAndSlashedSpellingsIgnoringSymbols) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool match;
    };
    const Case cases[] = {
        {"net.client", "net.client", true},      {"net/client", "net.client", true},
        {"net.client", "net/client", true},      {" net.client #Send", "net/client#Other", true},
        {"net.client", "net.server", false},     {"net/client", "net.client.extra", false},
        {"net.client/x", "net/client.x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cover_targets_module(c.a, c.b), c.match) << c.a << " ~ " << c.b;
    }
}

TEST(ValidateMarkdownLinks, ReportsMissingFilesAndPathsOnly) {
    TempDir dir;
    const auto doc = dir.write(".qel/source/a.md", "");
    dir.write(".qel/source/b.md", "");
    dir.mkdir(".qel/source/sub");
    dir.write(".qel/other.md", "");
    const std::string text = "[ok](b.md) [[b.md]] [dir](sub/) [up](../other.md#x) [ang](<sub/>)\n"
                             "[missing](nope.md#x) [[x/y|cap]] [[<nope2/x.md>]]\n"
                             "[mod](pkg.mod) [[pkg.mod#Sym]] [web](https://x/y.md) [f](#a/b)\n"
                             "```\n[in](fenced.md)\n```\n"
                             "`[[code/span.md]]` ![img](missing/pic.png)\n";
    RunState rs;
    validate_markdown_links(doc, text, rs);
    const std::vector<Diagnostic> expected = {
        Diagnostic::error(doc, "Markdown link target does not exist: `nope.md#x`"),
        Diagnostic::error(doc, "Markdown link target does not exist: `x/y`"),
        Diagnostic::error(doc, "Markdown link target does not exist: `<nope2/x.md>`"),
    };
    EXPECT_EQ(rs.diagnostics, expected);
}

TEST(ValidatePackageLinkTarget, ReportsEachFailureWithItsSeverity) {
    ModuleReferenceMap index;
    index["a.b"].push_back({{"Parse Config", "parse-config"}});
    index["dup"].push_back({{"x"}});
    index["dup"].push_back({{"x"}});
    const std::filesystem::path doc = "/p/.qel/source/doc.md";

    struct Case {
        std::string_view reference;
        DiagnosticPolicy policy;
        std::vector<Diagnostic> expected;
    };
    const std::string not_documented = "wiki link target `[[r]]` does not resolve to a documented "
                                       "symbol";
    const std::vector<Case> cases = {
        {"a.b", DiagnosticPolicy::Error, {}},
        {"a.b#Parse Config", DiagnosticPolicy::Error, {}},
        {"a.b#parse-config", DiagnosticPolicy::Error, {}},
        {"a.b# parse config ", DiagnosticPolicy::Error, {}},
        {"a.b#Missing", DiagnosticPolicy::Warn, {Diagnostic::warning(doc, not_documented)}},
        {"a.b#Missing", DiagnosticPolicy::Error, {Diagnostic::error(doc, not_documented)}},
        {"a.b#Missing", DiagnosticPolicy::Allow, {}},
        {"dup#x", DiagnosticPolicy::Error, {Diagnostic::error(doc, not_documented)}},
        {"nope#x", DiagnosticPolicy::Warn, {Diagnostic::warning(doc, not_documented)}},
        {"nope",
         DiagnosticPolicy::Allow,
         {Diagnostic::error(doc, "wiki link target `[[r]]` does not resolve to a module")}},
        {"dup",
         DiagnosticPolicy::Allow,
         {Diagnostic::error(doc, "wiki link target `[[r]]` resolves ambiguously")}},
    };
    for (const Case& c : cases) {
        RunState rs;
        validate_package_link_target(doc, c.reference, "[[r]]", "wiki link", index, c.policy, rs);
        EXPECT_EQ(rs.diagnostics, c.expected) << c.reference;
    }

    RunState rs;
    validate_package_link_target(doc, "nope", "[m](nope)", "link", index, DiagnosticPolicy::Warn,
                                 rs);
    EXPECT_EQ(rs.diagnostics, (std::vector<Diagnostic>{Diagnostic::error(
                                  doc, "link target `[m](nope)` does not resolve to a module")}));
}

} // namespace
} // namespace qel
