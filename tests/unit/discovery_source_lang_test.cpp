/*
 * Checks how the language of a source document is found, and how that answer helps decide which
 * files count as documents. The path suffix is asked first, then the fence labels of the Source
 * section, and with implementation_section_only off also those of other sections except Test. The
 * outcome is a language, no answer, or a rejection with a message. Labels and suffixes are
 * resolved through language descriptors, so tests that work on bare text run inside
 * with_workspace_descriptor_root, while calls that take a package do without it.
 */
#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/discovery/candidate_paths.hpp"
#include "core/markdown/discovery/fence_label_classification.hpp"
#include "core/markdown/discovery/source_lang.hpp"

#include "support/discovery_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::DiscoveryPackage;
using qel::testing::source_doc;
using Kind = FenceLabelClassificationKind;
using Labels = std::vector<std::string>;

TEST(FenceLabelClassification, Cases) {
    DiscoveryPackage fixture;
    struct Case {
        Labels labels;
        FenceLabelClassification expected;
    };
    // Labels are trimmed, blank ones dropped and repeats merged. Reported labels come back sorted
    // and as written, not as language names: ts, py, zz, py gives py and ts, with the unknown zz
    // left out because others resolved.
    const std::vector<Case> cases = {
        {{}, {Kind::NoLabels, "", {}}},
        {{"", "  ", "\t"}, {Kind::NoLabels, "", {}}},
        {{" py "}, {Kind::OneLanguage, "python", {}}},
        {{"py", "python", "python3"}, {Kind::OneLanguage, "python", {}}},
        // Unknown labels beside resolved ones do not matter.
        {{"zz", "py", "yy"}, {Kind::OneLanguage, "python", {}}},
        {{"zz", "yy", "zz"}, {Kind::Unknown, "", {"yy", "zz"}}},
        {{"ts", "py", "zz", "py"}, {Kind::Ambiguous, "", {"py", "ts"}}},
        // One label that several languages claim is ambiguous by itself.
        {{"h"}, {Kind::Ambiguous, "", {"h"}}},
        {{"c", "h"}, {Kind::Ambiguous, "", {"c", "h"}}},
        {{"Py"}, {Kind::Unknown, "", {"Py"}}},
    };
    // The descriptor root holds for the length of this call, so the lookups have to happen inside
    // the callback.
    with_workspace_descriptor_root(fixture.dir.path(), [&] {
        for (const Case& c : cases) {
            EXPECT_EQ(inspect_source_doc_lang_from_fence_labels(c.labels), c.expected)
                << ::testing::PrintToString(c.labels);
        }
    });
}

// Shorthands for documents with labelled fences in chosen sections.
std::string section(const std::string& title, const std::vector<std::string>& labels) {
    std::string out = "## " + title + "\n\n";
    for (const std::string& label : labels) {
        // An empty label makes a fence without a label, while an empty list makes a heading with
        // no fence under it. The tables below use both.
        out += "```" + label + "\nx\n```\n\n";
    }
    return out;
}

struct InspectionCase {
    const char* name;
    std::string file_name;
    std::string text;
    // When true, only labels in Source count. When false, labels in other sections can also
    // decide, apart from those under Test.
    bool implementation_section_only;
    SourceLangInspection expected;
};

SourceLangInspection found(Lang lang) {
    return {SourceLangInspectionKind::Found, std::move(lang), {}};
}
SourceLangInspection undetermined() {
    // The default-built value stands for no answer: neither a language nor a message.
    return {};
}
SourceLangInspection rejected(std::string message) {
    return {SourceLangInspectionKind::Rejected, {}, std::move(message)};
}

TEST(SourceLangInspection, Cases) {
    DiscoveryPackage fixture;
    // The two messages differ in the labels they speak for: this one covers Source alone, the next
    // one Source together with the other sections that count.
    const std::string source_unknown =
        "source md Source fence labels do not resolve to a known language: ";
    const std::string relevant_unknown =
        "source md relevant fence labels do not resolve to a known language: ";
    // With the switch off, an unknown Source label is not yet final. Source zz with Cases py gives
    // python; with Cases yy the rejection lists yy and zz as relevant labels; with nothing
    // labelled but Test, the Source message returns. Two known languages within Source are
    // rejected whatever the switch says. Only the first word after the fence is the label, so
    // python3 title=x still gives python.
    const std::vector<InspectionCase> cases = {
        {"suffix wins over fences", "client.py.md", section("Source", {"ts"}), true,
         found("python")},
        {"suffix without any fence", "client.rb.md", "", true, found("ruby")},
        {"ambiguous suffix", "x.h.md", section("Source", {"py"}), true,
         rejected("source md path suffix resolves ambiguously across languages: `c`, `cpp`")},
        {"one Source label", "client.md", section("Source", {"ts"}), true, found("typescript")},
        {"alias label", "client.md", section("Source", {"python3 title=x"}), true, found("python")},
        {"Implementation heading is Source", "client.md", section("Implementation", {"rb"}), true,
         found("ruby")},
        {"Source labels of two languages", "client.md", section("Source", {"ts", "py", "zz"}), true,
         rejected("source md Source fence labels resolve ambiguously: `py`, `ts`")},
        {"Source labels of two languages, switch off", "client.md", section("Source", {"ts", "py"}),
         false, rejected("source md Source fence labels resolve ambiguously: `py`, `ts`")},
        {"Source label claimed by two languages", "client.md", section("Source", {"h"}), true,
         rejected("source md Source fence labels resolve ambiguously: `h`")},
        {"unknown beside known", "client.md", section("Source", {"zz", "py"}), true,
         found("python")},
        {"no Source label, other sections labelled", "client.md",
         section("Source", {""}) + section("Cases", {"py"}), true, undetermined()},
        {"no Source section at all", "client.md", section("Cases", {"py"}), true, undetermined()},
        {"no Source label, switch off, Cases labelled", "client.md",
         section("Source", {""}) + section("Cases", {"py"}), false, found("python")},
        {"unknown Source label", "client.md", section("Source", {"zz", "yy"}), true,
         rejected(source_unknown + "`yy`, `zz`")},
        {"unknown Source label, switch on, other sections known", "client.md",
         section("Source", {"zz"}) + section("Cases", {"py"}), true,
         rejected(source_unknown + "`zz`")},
        {"unknown Source label, switch off, other sections known", "client.md",
         section("Source", {"zz"}) + section("Cases", {"py"}), false, found("python")},
        {"unknown Source label, switch off, nothing else labelled", "client.md",
         section("Source", {"zz"}) + section("Cases", {""}) + section("Test", {"yy"}), false,
         rejected(source_unknown + "`zz`")},
        {"unknown Source label, switch off, other sections unknown too", "client.md",
         section("Source", {"zz"}) + section("Cases", {"yy"}), false,
         rejected(relevant_unknown + "`yy`, `zz`")},
        {"no Source label, switch off, other sections unknown", "client.md",
         section("Source", {}) + section("Cases", {"yy"}), false,
         rejected(relevant_unknown + "`yy`")},
        {"relevant labels of two languages", "client.md",
         section("Exports", {"ts"}) + section("Cases", {"py"}), false,
         rejected("source md relevant fence labels resolve ambiguously: `py`, `ts`")},
        {"Test labels never count", "client.md", section("Test", {"ts"}) + section("Cases", {"py"}),
         false, found("python")},
        {"Test labels alone", "client.md", section("Test", {"ts"}), false, undetermined()},
        {"no labels anywhere, switch off", "client.md", section("Source", {""}), false,
         undetermined()},
        {"fences before the first heading do not count", "client.md",
         "```py\nx\n```\n" + section("Source", {}), false, undetermined()},
        {"empty text", "client.md", "", false, undetermined()},
        {"not Markdown, fences decide", "client.txt", section("Source", {"rb"}), true,
         found("ruby")},
    };
    with_workspace_descriptor_root(fixture.dir.path(), [&] {
        for (const InspectionCase& c : cases) {
            // This only names a path in the fixture and writes nothing, because the text is passed
            // in directly.
            stdfs::path path = fixture.source_path(c.file_name);
            SourceLangInspection inspection =
                inspect_source_doc_lang_from_text(path, c.text, {}, c.implementation_section_only);
            EXPECT_EQ(inspection.kind, c.expected.kind) << c.name;
            EXPECT_EQ(inspection.lang, c.expected.lang) << c.name;
            EXPECT_EQ(inspection.message, c.expected.message) << c.name;

            // The same input goes through the two narrower functions. One has a value only for
            // Found and the other only for Rejected, so an undetermined document must leave both
            // empty.
            std::optional<Lang> lang =
                discover_source_doc_lang_from_text(path, c.text, {}, c.implementation_section_only);
            std::optional<std::string> rejection = source_doc_lang_rejection_from_text(
                path, c.text, {}, c.implementation_section_only);
            EXPECT_EQ(lang.has_value(), c.expected.kind == SourceLangInspectionKind::Found)
                << c.name;
            EXPECT_EQ(rejection.has_value(), c.expected.kind == SourceLangInspectionKind::Rejected)
                << c.name;
        }
    });
}

TEST(SourceLangInspection, LabelOverridesNameTheSourceSection) {
    DiscoveryPackage fixture;
    LabelOverrides overrides = {{"source", "Code"}};
    std::string text = section("Code", {"ts"});
    with_workspace_descriptor_root(fixture.dir.path(), [&] {
        EXPECT_EQ(discover_source_doc_lang_from_text("a.md", text, overrides, true),
                  std::optional<Lang>("typescript"));
        // Without the override, Code is just another section, and with the switch on its ts label
        // is not considered.
        EXPECT_EQ(discover_source_doc_lang_from_text("a.md", text, {}, true), std::nullopt);
    });
}

TEST(SourceLangInspection, HostileTextsFinishWithoutLanguage) {
    DiscoveryPackage fixture;
    std::string many_lines;
    // Every thousandth step adds a Source heading and a bare fence, 100 in total, so later
    // headings can fall inside an open fence. None of the fences has a label.
    for (int i = 0; i < 100000; ++i) {
        many_lines += i % 1000 == 0 ? "## Source\n```\n" : "line [[ of text\n";
    }
    const std::vector<std::string> texts = {
        "## Source\n```py",                      // never closed: the label is still read
        "## Source\n````\n```py\n",              // a longer fence swallows the shorter one
        std::string("## Source\n```\xff\xfe\n"), // invalid UTF-8 label
        "## Source\n```" + std::string(1 << 20, 'z') + "\n```\n",
        many_lines,
    };
    with_workspace_descriptor_root(fixture.dir.path(), [&] {
        EXPECT_EQ(discover_source_doc_lang_from_text("a.md", texts[0], {}, true),
                  std::optional<Lang>("python"));
        EXPECT_EQ(discover_source_doc_lang_from_text("a.md", texts[1], {}, true), std::nullopt);
        // The invalid bytes are treated as an unknown label and come back unchanged in the
        // message.
        EXPECT_EQ(
            source_doc_lang_rejection_from_text("a.md", texts[2], {}, true),
            std::optional<std::string>(
                "source md Source fence labels do not resolve to a known language: `\xff\xfe`"));
        // The label is 1,048,576 characters long, so only the presence of a rejection is checked
        // and not its text.
        EXPECT_TRUE(source_doc_lang_rejection_from_text("a.md", texts[3], {}, true).has_value());
        // The switch is off here, so sections beyond Source could supply a label too, and still
        // none is found.
        EXPECT_EQ(inspect_source_doc_lang_from_text("a.md", texts[4], {}, false).kind,
                  SourceLangInspectionKind::Undetermined);
    });
}

TEST(DiscoverSourceDocLang, ReadsTheFileWithThePackageSettingsAndDescriptors) {
    DiscoveryPackage fixture;
    // No descriptor root is set on this thread: the package's own descriptors must be used.
    stdfs::path by_suffix = fixture.source("a.py.md", "");
    stdfs::path by_cases = fixture.source("b.md", section("Cases", {"ts"}));
    // The suffix alone would give python, so the empty result below comes from the unreadable
    // content. The missing file with the same kind of suffix shows the same: the file must be read
    // before its name counts.
    stdfs::path invalid = fixture.source("c.py.md", "\xff\n");
    EXPECT_EQ(discover_source_doc_lang(fixture.package, by_suffix), std::optional<Lang>("python"));
    // The only label is under Cases, which the default setting ignores.
    EXPECT_EQ(discover_source_doc_lang(fixture.package, by_cases), std::nullopt);
    EXPECT_EQ(discover_source_doc_lang(fixture.package, invalid), std::nullopt);
    EXPECT_EQ(discover_source_doc_lang(fixture.package, fixture.source_path("missing.py.md")),
              std::nullopt);

    // Changing the package in place is enough for the same unchanged file to give typescript, so
    // the setting is taken from the package at each call.
    fixture.package.config.implementation_section_only = false;
    EXPECT_EQ(discover_source_doc_lang(fixture.package, by_cases),
              std::optional<Lang>("typescript"));

    // Written again with other fences, the file is read again, not answered from before.
    fixture.source("b.md", section("Cases", {"py"}));
    EXPECT_EQ(discover_source_doc_lang(fixture.package, by_cases), std::optional<Lang>("python"));
}

TEST(DiscoverableAuthoringDocPath, Cases) {
    DiscoveryPackage fixture;
    // Each adapter pairs a language with an on/off flag. Ruby is off, so off.rb.md is refused
    // although its suffix names a language. Python is not listed and a.py.md is still accepted.
    fixture.package.config.adapters = {{"ruby", false}, {"typescript", true}};
    fixture.package.config.excludes = {"*/skipped/*"};
    struct Case {
        stdfs::path path;
        bool expected;
    };
    // Building this table also writes the files, so they exist before the loop runs. Under the
    // source root a document needs a file and a language, except that overview.md passes without
    // one. Under the test root a Markdown name is enough: missing.md is accepted there and refused
    // under the source root.
    const std::vector<Case> cases = {
        {fixture.source("a.py.md", ""), true},
        {fixture.source("web/app.md", source_doc("ts")), true},
        {fixture.source("off.rb.md", ""), false},
        {fixture.source("notes.md", "no code\n"), false},
        {fixture.source("rejected.md", source_doc("zz")), false},
        {fixture.source("overview.md", "no code\n"), true},
        {fixture.source("deep/overview.md", ""), true},
        {fixture.source("raw.txt", source_doc("py")), false},
        {fixture.source("templates/t.py.md", ""), false},
        {fixture.source("skipped/s.py.md", ""), false},
        {fixture.source_path("missing.md"), false},
        {fixture.test("anything.md", ""), true},
        {fixture.test("overview.md", ""), true},
        {fixture.test_path("missing.md"), true},
        {fixture.test("readme.txt", ""), false},
        {fixture.dir.write("README.md", source_doc("py")), false},
    };
    for (const Case& c : cases) {
        // No descriptor root is set around this call, since the package passed in leads to its own
        // descriptors.
        EXPECT_EQ(is_discoverable_authoring_doc_path(fixture.package, c.path), c.expected)
            << c.path;
    }
}

} // namespace
} // namespace qel
