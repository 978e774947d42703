/*
 * Checks links from parsing to reporting. The first tests find wiki and Markdown links with their
 * byte offsets and tell module references from file paths. The next ones check that linked files
 * exist, and resolve a module reference against a hand-made index. The last ones build a small
 * package on disk and run the link policy over it, comparing complete diagnostic lists, so the
 * order, position and severity of each report matter as well as its text.
 */
#include "core/fs.hpp"
#include "core/markdown/link_policy.hpp"
#include "core/markdown/link_validation.hpp"
#include "core/markdown/links.hpp"
#include "support/diagnostic_print.hpp"
#include "support/link_package_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using testing::LinkPackageFixture;
using testing::TempDir;

// target, label (or "-" for none), kind, start, end: enough to see what was found and where.
struct Found {
    std::string target;
    std::string label;
    LinkKind kind;
    std::size_t start;
    std::size_t end;

    // EXPECT_EQ compares whole vectors of Found and needs this operator for their elements.
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this operator through the namespace of Found and uses it to print mismatches in
// readable form.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << (f.kind == LinkKind::Wiki ? "wiki" : "md") << "{" << f.target << "|" << f.label
               << "@" << f.start << "-" << f.end << "}";
}

// Flattens the parsed links for comparison and checks on the way that raw is exactly the text from
// start up to, but not including, end. A missing label becomes "-", which keeps it apart from an
// empty one.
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
    // Offsets count bytes: in "trimmed parts" U+3000 takes three, so the first link ends at 18. A
    // label runs to the first "]" and a target to the first ")", which is why "[a](b (c))" ends at
    // 9 with the target "b (c". A bracket pair or parenthesis that never closes stops the scan, so
    // links after it are not found. A backtick run hides text only if a run of the same length
    // follows.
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
    // With a million brackets, searching anew from each one for the "]" would take about 10^12
    // byte steps, so a scan that is not linear shows up as a test that hardly ends.
    const std::size_t count = 1'000'000;
    text.reserve(count * 2 + 16);
    for (std::size_t i = 0; i < count; ++i) {
        text += "[a";
    }
    text += "] [[w]]";
    std::vector<Found> links = found(text);
    ASSERT_EQ(links.size(), 1u);
    // The brackets take 2 * count bytes and "] " two more, so the wiki link starts at count * 2 +
    // 2 and spans five bytes.
    EXPECT_EQ(links[0], (Found{"w", "-", W, count * 2 + 2, count * 2 + 7}));
}

TEST(ParsedLinks, StaysLinearOnManyUnclosedBacktickRuns) {
    // Runs of every length from 1 up, none of them closed: each one has to be told quickly that
    // no run of its length follows.
    std::string text;
    const std::size_t runs = 2'000;
    for (std::size_t k = 1; k <= runs; ++k) {
        text.append(k, '`');
        // Each run is followed by one wiki link, a bracket pair without a target and an image.
        // Just the wiki link counts, so the number of links equals the number of runs.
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
    // The part before "#" decides. A slash or a .md ending there makes the target a file, while
    // the same text after "#" belongs to the symbol, as in "mod#a/b". Surrounding blanks are
    // ignored, and a target that is blank or just a fragment names no module.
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
    // Angle brackets are stripped from both ends, however many there are and whichever way they
    // point; those inside the target stay.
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
    // The symbol and the blanks around the name are cut before comparing. The last pair guards
    // against turning slashes into dots on both sides: each would then read net.client.x and
    // match, which it must not.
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
    // A directory counts as an existing target, with or without angle brackets around the link.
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
        Diagnostic::error_at(doc, 2, 1, "Markdown link target does not exist: `nope.md#x`"),
        Diagnostic::error_at(doc, 2, 22, "Markdown link target does not exist: `x/y`"),
        Diagnostic::error_at(doc, 2, 34, "Markdown link target does not exist: `<nope2/x.md>`"),
    };
    EXPECT_EQ(rs.diagnostics, expected);
}

// A target with a NUL byte would borrow the existence of the file named before the NUL.
TEST(ValidateMarkdownLinks, TargetWithANulByteDoesNotExist) {
    TempDir dir;
    const auto doc = dir.write(".qel/source/a.md", "");
    dir.write(".qel/source/README.md", "");
    // The NUL is added as a single character because a plain literal containing it would be cut
    // off there when converted to a string.
    const std::string target = std::string("README.md") + '\0' + "gone.md";
    RunState rs;
    validate_markdown_links(doc, "[a](" + target + ") [[" + target + "]]\n", rs);
    // One report per kind of link, each with the full target including the NUL.
    ASSERT_EQ(rs.diagnostics.size(), 2u);
    for (const Diagnostic& d : rs.diagnostics) {
        EXPECT_EQ(d.message, "Markdown link target does not exist: `" + target + "`");
    }
}

TEST(ValidatePackageLinkTarget, ReportsEachFailureWithItsSeverity) {
    ModuleReferenceMap index;
    // The index maps a module name to one entry per document that describes it, and each entry
    // lists its symbols. Two entries under "dup" make that name ambiguous.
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
    // The policy governs references that carry a symbol: Warn and Error set the severity, and
    // Allow silences them. This holds even when the module itself is unknown or ambiguous, as in
    // "nope#x" and "dup#x". A bare module name that does not resolve is an error even under Allow.
    // Symbols match by raw name or by slug, so " parse config " finds "parse-config".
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
    // The fourth and fifth arguments, the link as written and the name of its kind, go into the
    // message unchanged, so a Markdown link is called "link" here.
    validate_package_link_target(doc, "nope", "[m](nope)", "link", index, DiagnosticPolicy::Warn,
                                 rs);
    EXPECT_EQ(rs.diagnostics, (std::vector<Diagnostic>{Diagnostic::error(
                                  doc, "link target `[m](nope)` does not resolve to a module")}));
}

// A small package: a documented module, a module documented twice, and a file outside both
// Markdown roots.
struct PolicyPackage {
    // The fixture has to stay the first member: members are initialized in declaration order, and
    // those below call it to write their files.
    LinkPackageFixture fx;
    ImplDoc client = fx.doc("net/client.py.md", "## Exports\n| name |\n| --- |\n| send |\n"
                                                "##### Parse Config\n");
    ImplDoc util = fx.doc("util.py.md", "");
    // The file names dup.py.md and dup.md both yield the module name "dup", which makes it
    // ambiguous.
    ImplDoc dup_a = fx.doc("dup.py.md", "");
    ImplDoc dup_b = fx.doc("dup.md", "");
    std::filesystem::path outside = fx.write("outside.md", "");

    std::vector<ImplDoc> docs() const { return {client, util, dup_a, dup_b}; }
};

// Runs the policy check on one text and returns what it reported. The fresh RunState keeps results
// of earlier calls out, and the scope object lives until the function returns, so it covers the
// validation.
std::vector<Diagnostic> check_doc(PolicyPackage& p, const ImplDoc& doc, std::string_view text) {
    auto scope = p.fx.scope();
    std::vector<ImplDoc> docs = p.docs();
    // The checked document joins the package's own, so it is part of the set that references are
    // resolved against.
    docs.push_back(doc);
    RunState rs;
    validate_link_policy_text(p.fx.package(), docs, doc, text, rs);
    return rs.diagnostics;
}

TEST(ValidateLinkPolicy, ChecksModuleReferencesOfBothKinds) {
    PolicyPackage p;
    p.fx.package().config.link_policy = LinkPolicy::Mixed;
    const std::string text = "[[net.client#Parse Config|the parser]] [[net.client#parse-config]]\n"
                             "[[net.client#Nope]] [[nowhere]] [[dup]] [[dup#x]] [[x/y]]\n"
                             "[s](net.client#send) [u](../util.py.md) [u again](../util.py.md)\n"
                             "[o](../../../outside.md) [gone](../gone.md) [[net.client#Nope]]\n"
                             "[[https://example.com]] [[#local]] [web](https://example.com)\n"
                             "[m](nothing.here#X)\n"
                             "```\n[[inside.fence]]\n```\n";
    const ImplDoc doc = p.fx.doc("net/server.py.md", text);
    const auto path = doc.path;
    const std::vector<Diagnostic> expected = {
        // Each on its link; a reference repeated later is reported at its first place.
        Diagnostic::warning_at(path, 6, 1,
                               "link target `[m](nothing.here#X)` does not resolve to a "
                               "documented symbol"),
        Diagnostic::warning_at(path, 2, 1,
                               "wiki link target `[[net.client#Nope]]` does not resolve to a "
                               "documented symbol"),
        Diagnostic::error_at(path, 2, 21,
                             "wiki link target `[[nowhere]]` does not resolve to a module"),
        Diagnostic::error_at(path, 2, 33, "wiki link target `[[dup]]` resolves ambiguously"),
        Diagnostic::warning_at(
            path, 2, 41, "wiki link target `[[dup#x]]` does not resolve to a documented symbol"),
        Diagnostic::error_at(path, 2, 51,
                             "wiki link target `[[x/y]]` does not resolve to a module"),
    };
    EXPECT_EQ(check_doc(p, doc, text), expected);
}

TEST(ValidateLinkPolicy, ReportsLinksOfTheWrongKind) {
    PolicyPackage p;
    // One link of each sort: a wiki link, a Markdown link to a missing file and one to a
    // documented module. Either policy complains about the kind of a link, whether or not its
    // target exists.
    const std::string text = "[[net.client]] [sibling](sibling.md) [c](client.py.md)\n";
    const ImplDoc doc = p.fx.doc("net/server.py.md", text);

    p.fx.package().config.link_policy = LinkPolicy::WikiOnly;
    EXPECT_EQ(check_doc(p, doc, text),
              (std::vector<Diagnostic>{
                  Diagnostic::error_at(doc.path, 1, 16,
                                       "link policy `wiki-only` requires wiki links: "
                                       "`[sibling](sibling.md)`"),
                  Diagnostic::error_at(doc.path, 1, 38,
                                       "link policy `wiki-only` requires wiki links: "
                                       "`[c](client.py.md)`"),
              }));
    // The missing sibling is the file check's business, reported there as well.
    RunState files;
    validate_markdown_links(doc.path, text, files);
    EXPECT_EQ(files.diagnostics,
              (std::vector<Diagnostic>{Diagnostic::error_at(
                  doc.path, 1, 16, "Markdown link target does not exist: `sibling.md`")}));

    // With the opposite policy the same text yields one error, for the wiki link, and the Markdown
    // link to the missing sibling passes.
    p.fx.package().config.link_policy = LinkPolicy::MarkdownOnly;
    EXPECT_EQ(check_doc(p, doc, text),
              (std::vector<Diagnostic>{Diagnostic::error_at(
                  doc.path, 1, 1,
                  "link policy `markdown-only` requires Markdown links: `[[net.client]]`")}));

    // Switching markdown_links off silences the whole check: neither the wrong kind of link nor
    // the unknown module added here is reported.
    p.fx.package().config.markdown_links = false;
    EXPECT_TRUE(check_doc(p, doc, text + "[[nowhere]]\n").empty());
}

TEST(ValidateLinkPolicy, SymbolSeverityFollowsTheConfiguration) {
    PolicyPackage p;
    const std::string text = "[[net.client#Nope]]\n";
    const ImplDoc doc = p.fx.doc("server.py.md", text);
    const std::string message =
        "wiki link target `[[net.client#Nope]]` does not resolve to a documented symbol";
    // The same unresolved symbol is an error under one setting and goes unreported under the
    // other, with text and position unchanged.
    p.fx.package().config.unresolved_module_symbols = DiagnosticPolicy::Error;
    EXPECT_EQ(check_doc(p, doc, text),
              (std::vector<Diagnostic>{Diagnostic::error_at(doc.path, 1, 1, message)}));
    p.fx.package().config.unresolved_module_symbols = DiagnosticPolicy::Allow;
    EXPECT_TRUE(check_doc(p, doc, text).empty());
}

TEST(ValidateLinkPolicy, TestDocumentsMayNameTheModulesTheyCover) {
    PolicyPackage p;
    p.fx.package().config.link_policy = LinkPolicy::Mixed;
    const std::string text = "[[ghost.mod]] [g](ghost.mod) [[ghost.mod#Sym]] [[other.mod]]\n";
    ImplDoc test_doc = p.fx.doc("ghost_test.py.md", text, true);
    // The covered module is spelled with a slash while the links use a dot; the two still match.
    test_doc.covers = {"ghost/mod"};
    // Bare references to the covered module pass in both kinds of link, though no document
    // describes it. The exemption does not reach its symbols, so [[ghost.mod#Sym]] still gives a
    // warning, nor other unknown modules.
    EXPECT_EQ(
        check_doc(p, test_doc, text),
        (std::vector<Diagnostic>{
            Diagnostic::warning_at(test_doc.path, 1, 30,
                                   "wiki link target `[[ghost.mod#Sym]]` does not resolve to a "
                                   "documented symbol"),
            Diagnostic::error_at(test_doc.path, 1, 48,
                                 "wiki link target `[[other.mod]]` does not resolve to a module"),
        }));

    // Covers has no effect in a document that is not a test. All four links are reported: the two
    // bare references, the symbol and the other module.
    ImplDoc source_doc = p.fx.doc("ghost_user.py.md", text);
    source_doc.covers = {"ghost/mod"};
    EXPECT_EQ(check_doc(p, source_doc, text).size(), 4u);
}

TEST(ValidateWikiLinkTargets, ReadsEveryDocumentAndChecksOnlyWikiLinks) {
    PolicyPackage p;
    const ImplDoc a = p.fx.doc("a.py.md", "[[nowhere]] [m](nowhere)\n");
    const ImplDoc b = p.fx.doc("b.py.md", "[[util]] [[dup]]\n");
    ImplDoc gone = p.fx.doc("gone.py.md", "");
    // The file is removed while its entry stays in the list of documents, so reading it fails
    // during validation.
    std::filesystem::remove(gone.path);
    // The expected message takes its reason from the same read function, since the wording of the
    // system error can differ between platforms.
    const std::string read_error =
        "failed to read implementation md: " + fs::read_text(gone.path).error;
    auto scope = p.fx.scope();

    RunState rs;
    std::vector<ImplDoc> docs = p.docs();
    docs.insert(docs.end(), {a, gone, b});
    validate_wiki_link_targets(p.fx.package(), docs, rs);
    // The unreadable document is reported twice: once ahead of all link results, and again at its
    // own place between a and b. The Markdown link to "nowhere" in document a gives no report,
    // because this check looks at wiki links alone.
    EXPECT_EQ(
        rs.diagnostics,
        (std::vector<Diagnostic>{
            Diagnostic::error(gone.path, read_error),
            Diagnostic::error_at(a.path, 1, 1,
                                 "wiki link target `[[nowhere]]` does not resolve to a module"),
            Diagnostic::error(gone.path, read_error),
            Diagnostic::error_at(b.path, 1, 10, "wiki link target `[[dup]]` resolves ambiguously"),
        }));

    // With links switched off even the read error disappears, though the file is still missing.
    p.fx.package().config.markdown_links = false;
    RunState off;
    validate_wiki_link_targets(p.fx.package(), docs, off);
    EXPECT_TRUE(off.diagnostics.empty());
}

} // namespace
} // namespace qel
