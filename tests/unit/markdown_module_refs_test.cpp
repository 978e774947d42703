/*
 * Checks how a document's symbols, module ids and link targets are worked out, and how they meet
 * in one index from module id to the symbols of its documents. Symbol tests pass plain text, while
 * the link and index tests first write documents through a fixture, because targets resolve
 * against files on disk relative to the linking document. Most tests run a table of cases in one
 * loop, so a failed expectation names its case and the rest still run. The last test joins the
 * steps: each readable document gets an id and its symbols, and an unreadable one leaves only an
 * error.
 */
#include "core/fs.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "core/markdown/module_refs.hpp"
#include "support/diagnostic_print.hpp"
#include "support/link_package_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace qel {
namespace {

using testing::LinkPackageFixture;

// Each name is stored next to its slug, and a set drops the second copy when they are equal, as
// with "spaced". H5 headings count but "# Doc" and the H2 titles do not, fenced lines are ignored,
// and an empty or unpaired backtick span gives nothing. From Exports only the name column of the
// first table is read, so "Kind" values, the blank cell and second_table are absent.
TEST(DocumentSymbols, CollectsHeadingsExportNamesAndProseSpansWithSlugs) {
    const std::string text = "# Doc\n"
                             "Uses `Reader` and `` and ` spaced `.\n"
                             "##### Parse Config\n"
                             "```ts\n"
                             "##### Hidden\n"
                             "const `inCode` = 1;\n"
                             "```\n"
                             "## Exports\n"
                             "| Name | Kind |\n"
                             "| --- | --- |\n"
                             "| `load_file` | fn |\n"
                             "|  | const |\n"
                             "\n"
                             "| name |\n| --- |\n| second_table |\n"
                             "## Purpose\n"
                             "##### `Quoted`\n"
                             "A last `unpaired backtick\n";
    const std::set<std::string> expected = {
        "Reader",    "reader",    "spaced", "Parse Config", "parse-config",
        "load_file", "load-file", "Quoted", "quoted",
    };
    EXPECT_EQ(document_symbols(text, {}).symbols(), expected);
}

// Without the override the heading is an unknown title, so its table adds nothing. The override is
// keyed by the lower-case section name, not by the heading text.
TEST(DocumentSymbols, ExportsSectionFollowsLabelOverrides) {
    const std::string text = "## 公開\n| name |\n| --- |\n| open_file |\n";
    EXPECT_TRUE(document_symbols(text, {}).symbols().empty());
    EXPECT_EQ(document_symbols(text, {{"exports", "公開"}}).symbols(),
              (std::set<std::string>{"open_file", "open-file"}));
}

// Which Exports table counts: the last section of that title, its lines whatever they end in, a
// heading inside a fence belonging to the section around it.
TEST(DocumentSymbols, ExportsTableOfTheLastExportsSection) {
    struct Case {
        const char* name;
        std::string text;
        std::set<std::string> expected;
    };
    // A later Exports section replaces the earlier one instead of adding to it, even when it is
    // empty: "gone" disappears although nothing takes its place. In the fenced case "## Purpose"
    // inside the fence must not end the section, or "kept" would be lost.
    const Case cases[] = {
        {"repeated section",
         "## Exports\n| name |\n| --- |\n| early |\n## Exports\n| name |\n| --- |\n| late |\n",
         {"late"}},
        {"CRLF lines",
         "## Exports\r\n\r\n| name |\r\n| --- |\r\n| crlf_name |\r\n",
         {"crlf_name", "crlf-name"}},
        {"fenced heading",
         "## Exports\n```\n## Purpose\n```\n| name |\n| --- |\n| kept |\n## Purpose\n",
         {"kept"}},
        {"empty section last", "## Exports\n| name |\n| --- |\n| gone |\n## Exports\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document_symbols(c.text, {}).symbols(), c.expected);
    }
}

TEST(CanonicalModuleTarget, NamesModulesAndLinkedDocumentsUnderTheMarkdownRoots) {
    LinkPackageFixture fx;
    const ImplDoc client = fx.doc("net/client.py.md", "");
    fx.doc("util.py.md", "");
    fx.doc("net/client_test.py.md", "", true);
    // This file exists, so the empty result for "../../outside.md" below comes from its place
    // outside the source and test folders and not from a missing file.
    fx.write(".qel/outside.md", "");
    auto scope = fx.scope();

    struct Case {
        std::string_view value;
        std::optional<std::string> canonical;
    };
    // A value is either a dotted id or a path to an .md file, taken relative to the folder of
    // client.py.md, so "../util.py.md" climbs out of net and becomes "util". Blanks around the
    // value and the "#" go, and an empty fragment is dropped with its "#". A slash path without
    // .md, a URL or a bare fragment has no canonical form.
    const Case cases[] = {
        {"net.client", "net.client"},
        {" <net.client#Parse Config> ", "net.client#Parse Config"},
        {"net.client # Send ", "net.client#Send"},
        {"net.client#", "net.client"},
        {"client.py.md", "net.client"},
        {"./client.py.md#Send", "net.client#Send"},
        {"../util.py.md", "util"},
        {"../../test/net/client_test.py.md", "net.client_test"},
        {"missing.md", std::nullopt},
        {"../../outside.md", std::nullopt},
        {"net/client", std::nullopt},
        {"https://example.com/x.md", std::nullopt},
        {"#local", std::nullopt},
        {"<>", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonical_module_target(fx.package(), client.path, c.value), c.canonical)
            << c.value;
    }
}

TEST(NormalizeReferenceValue, AcceptsBareReferencesAndWholeLinks) {
    LinkPackageFixture fx;
    const ImplDoc client = fx.doc("net/client.py.md", "");
    auto scope = fx.scope();

    struct Case {
        std::string_view value;
        std::string_view normalized;
    };
    // A value is unwrapped only when the whole of it has link form; other text comes back
    // unchanged. The test is on the two ends: "[[a]] and [[b|c]]" opens and closes like one link,
    // so the outer brackets and the label after "|" go and "a]] and [[b" remains. A target that
    // does not resolve, such as missing.md, is kept without its brackets.
    const Case cases[] = {
        {"net.client", "net.client"},
        {" [[net.client#Send|sending]] ", "net.client#Send"},
        {"[[<net/client>]]", "net/client"},
        {"[client](client.py.md)", "net.client"},
        {"[client](<client.py.md>)", "net.client"},
        {"[[missing.md]]", "missing.md"},
        {"see [[net.client]]", "see [[net.client]]"},
        {"[[a]] and [[b|c]]", "a]] and [[b"},
        {"free text", "free text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_reference_value(fx.package(), client.path, c.value), c.normalized)
            << c.value;
    }
}

TEST(CoversList, NormalizesEachListLine) {
    LinkPackageFixture fx;
    const ImplDoc client = fx.doc("net/client.py.md", "");
    auto scope = fx.scope();
    // A whole run of leading markers is removed, so "-*- " works like "- ", and a line with
    // nothing after its marker is dropped. Order and repeats are kept: net.client appears twice,
    // once from each link form.
    const SectionMap sections = {
        {"Covers",
         "\n- [[net.client]]\n* net/client\n-*- [c](client.py.md)\n\n  -  \nfree text\n"}};
    EXPECT_EQ(covers_list(fx.package(), client.path, sections),
              (std::vector<std::string>{"net.client", "net/client", "net.client", "free text"}));
    EXPECT_TRUE(covers_list(fx.package(), client.path, {{"Purpose", "- x"}}).empty());
}

TEST(LogicalModuleIdForDoc, UsesTheFileNameLanguageElseTheDocumentLanguage) {
    LinkPackageFixture fx;
    auto scope = fx.scope();
    struct Case {
        std::string_view file_name;
        std::string_view lang;
        std::string_view root_path;
        std::string_view id;
    };
    // Folders become dots and .md is removed. The language suffix in the file name wins over
    // doc.lang, so "py" is stripped although lang says "other"; "notes.md" has none and relies on
    // doc.lang. The suffix in "b.zz.md" is not stripped, which leaves "a.b.zz".
    const Case cases[] = {
        {"client.py.md", "other", "net/client.py.md", "net.client"},
        {"notes.md", "python", "a/notes.md", "a.notes"},
        {"b.zz.md", "zz", "a/b.zz.md", "a.b.zz"},
    };
    for (const Case& c : cases) {
        ImplDoc doc;
        // The file is never written: the id comes from these fields alone, and its folders come
        // from root_path, since path here has none.
        doc.path = fx.root() / c.file_name;
        doc.lang = c.lang;
        doc.root_path = c.root_path;
        EXPECT_EQ(logical_module_id_for_doc(doc), c.id) << c.root_path;
    }
}

TEST(BuildModuleReferenceIndex, KeepsOneEntryPerDocumentUnderItsModuleId) {
    LinkPackageFixture fx;
    const ImplDoc client = fx.doc("net/client.py.md", "##### Send\n");
    const ImplDoc dup_a = fx.doc("dup.py.md", "`a`\n");
    ImplDoc dup_b = fx.doc("dup.md", "`b`\n");
    ImplDoc missing = fx.doc("gone.py.md", "");
    // The document is removed after its ImplDoc was made, so the index builder receives a valid
    // entry whose file cannot be read.
    std::filesystem::remove(missing.path);
    auto scope = fx.scope();

    RunState rs;
    const ModuleReferenceMap index =
        build_module_reference_index(fx.package(), {client, missing, dup_a, dup_b}, rs);
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at("net.client"), (std::vector<ModuleReferenceIndex>{{{"Send", "send"}}}));
    // Two documents with one id are not merged: each keeps its own symbol set, in the order in
    // which the documents were passed.
    EXPECT_EQ(index.at("dup"), (std::vector<ModuleReferenceIndex>{{{"a"}}, {{"b"}}}));
    // The expected text reads the same missing file again, so the system's own wording of the
    // error need not be written out here.
    EXPECT_EQ(rs.diagnostics, (std::vector<Diagnostic>{Diagnostic::error(
                                  missing.path, "failed to read implementation md: " +
                                                    fs::read_text(missing.path).error)}));
}

} // namespace
} // namespace qel
