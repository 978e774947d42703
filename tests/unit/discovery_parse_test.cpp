/*
 * Checks how the text of one Markdown document becomes an ImplDoc record, and how code is read
 * back out of that record. Most tests hand a literal text and a made-up absolute path to
 * parse_impl_doc_text, and only those using TempDir put files on disk. Findings do not come back
 * with the record: they are added to the RunState passed in, so a test that compares diagnostics
 * looks there. The code itself is fetched afterwards through source_code_of, test_code_of and
 * block_code, which take the finished record.
 */
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/generated_code.hpp"

#include "support/diagnostic_print.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

// Only the root is set, so tests start from the default configuration: source documents under
// .qel/source, test documents under .qel/test, and implementation_section_only on until a test
// turns it off.
Package package_at(const stdfs::path& root) {
    Package package;
    package.root = root;
    return package;
}

// Exports stands before Source here, so the order of the joined code shows whether it follows the
// document or puts Source first.
constexpr const char* source_with_exports = "# client\n"
                                            "\n"
                                            "## Exports\n"
                                            "\n"
                                            "```py\n"
                                            "EXPORTED = 1\n"
                                            "```\n"
                                            "\n"
                                            "## Source\n"
                                            "\n"
                                            "```py\n"
                                            "def run():\n"
                                            "    pass\n"
                                            "```\n";

TEST(ParseImplDocText, SourceDocumentTakesSourceCodeOnlyByDefault) {
    Package package = package_at("/ws/pkg");
    RunState run_state;
    ImplDoc doc = parse_impl_doc_text(package, false, "python", "/ws/pkg/.qel/source/net/client.md",
                                      source_with_exports, run_state);
    EXPECT_EQ(doc.lang, "python");
    EXPECT_EQ(doc.path, stdfs::path("/ws/pkg/.qel/source/net/client.md"));
    // package_path drops only the package root, while root_path below also drops the source root,
    // which leaves net/client.md.
    EXPECT_EQ(doc.package_path, stdfs::path(".qel/source/net/client.md"));
    EXPECT_EQ(doc.root_path, stdfs::path("net/client.md"));
    EXPECT_EQ(source_code_of(doc), "def run():\n    pass\n");
    EXPECT_EQ(test_code_of(doc), "");
    ASSERT_EQ(doc.source_blocks.size(), 1u);
    EXPECT_EQ(doc.source_blocks[0].start_line, 12u);
    EXPECT_TRUE(doc.test_blocks.empty());
    EXPECT_EQ(doc.profile, DocProfile::Impl);
    EXPECT_FALSE(doc.is_test);
    // The normalized input is the path, a newline and the whole text unchanged. It therefore still
    // holds the Exports section that source_code_of leaves out.
    EXPECT_EQ(normalized_input(doc),
              "/ws/pkg/.qel/source/net/client.md\n" + std::string(source_with_exports));
}

TEST(ParseImplDocText, SourceCodeAppendsOtherSectionsWhenNotImplementationOnly) {
    Package package = package_at("/ws/pkg");
    package.config.implementation_section_only = false;
    RunState run_state;
    ImplDoc doc = parse_impl_doc_text(package, false, "python", "/ws/pkg/.qel/source/client.md",
                                      source_with_exports, run_state);
    // Source comes first although Exports is earlier in the text. The first piece keeps its own
    // final newline and one more is put between the two, which makes the empty line.
    EXPECT_EQ(source_code_of(doc), "def run():\n    pass\n\nEXPORTED = 1\n");
}

TEST(ParseImplDocText, TestDocumentTakesTestCodeAndTestRoot) {
    Package package = package_at("/ws/pkg");
    RunState run_state;
    ImplDoc doc = parse_impl_doc_text(package, true, "python", "/ws/pkg/.qel/test/client_test.md",
                                      "## Source\n```py\nleaked = 1\n```\n"
                                      "## Test\n```py\nassert True\n```\n",
                                      run_state);
    EXPECT_EQ(test_code_of(doc), "assert True\n");
    // The Source block is still recorded in source_blocks, but a document parsed as a test yields
    // no source code from it. The block count alone would not show this.
    EXPECT_EQ(source_code_of(doc), "");
    EXPECT_EQ(doc.source_blocks.size(), 1u);
    EXPECT_EQ(doc.test_blocks.size(), 1u);
    EXPECT_EQ(doc.root_path, stdfs::path("client_test.md"));
    EXPECT_EQ(doc.profile, DocProfile::Test);
    EXPECT_TRUE(doc.is_test);
}

TEST(ParseImplDocText, RuleFindingsGoToTheRunState) {
    Package package = package_at("/ws/pkg");
    // One run state goes through both calls, so the second must add to the findings of the first
    // and not replace them. The comparison below fixes their number, order and full text.
    RunState run_state;
    parse_impl_doc_text(package, false, "python", "/ws/pkg/.qel/source/a.md",
                        "## Source\n```py\nx = 1\n```\n", run_state);
    // This text has Covers and Cases, so the Source code is the one thing reported about it.
    parse_impl_doc_text(package, true, "python", "/ws/pkg/.qel/test/a_test.md",
                        "## Covers\n- a\n## Cases\nc\n## Source\n```py\nx = 1\n```\n", run_state);
    EXPECT_EQ(run_state.diagnostics,
              (std::vector<Diagnostic>{
                  Diagnostic::error("/ws/pkg/.qel/source/a.md", "impl md requires ## contract"),
                  Diagnostic::error("/ws/pkg/.qel/test/a_test.md",
                                    "test md must not contain generated source code in ## Source"),
              }));
}

TEST(ParseImplDocText, CoversEntriesAreNormalised) {
    TempDir dir;
    Package package = package_at(dir.path());
    // The second entry links here: from .qel/test, the path ../source/net/client.md leads to this
    // file, whose place below the source root gives the name net.client.
    dir.write(".qel/source/net/client.md", "## Contract\n\nx\n");
    RunState run_state;
    ImplDoc doc = parse_impl_doc_text(package, true, "python", dir.path() / ".qel/test/a_test.md",
                                      "## Covers\n\n"
                                      "- [[net.client#Run|the runner]]\n"
                                      "* [client](../source/net/client.md)\n"
                                      "-\n"
                                      "  --  plain.module  \n",
                                      run_state);
    // Four bullets give three entries. The wiki link loses its alias but keeps #Run, the relative
    // link becomes a dotted name, the bare dash is dropped, and the last line loses its indent,
    // both dashes and its trailing spaces.
    EXPECT_EQ(doc.covers,
              (std::vector<std::string>{"net.client#Run", "net.client", "plain.module"}));
}

TEST(ParseImplDocText, PathOutsideThePackageIsKeptWhole) {
    Package package = package_at("/ws/pkg");
    RunState run_state;
    ImplDoc doc =
        parse_impl_doc_text(package, false, "python", "/elsewhere/notes.md", "text\n", run_state);
    // Neither root is a prefix of this path, so both fields fall back to the full path and not to
    // one climbing up with "..".
    EXPECT_EQ(doc.package_path, stdfs::path("/elsewhere/notes.md"));
    EXPECT_EQ(doc.root_path, stdfs::path("/elsewhere/notes.md"));

    // Inside the package but outside the test root: relative to the package only.
    ImplDoc test_doc =
        parse_impl_doc_text(package, true, "python", "/ws/pkg/notes.md", "text\n", run_state);
    EXPECT_EQ(test_doc.package_path, stdfs::path("notes.md"));
    // The two fields fall back separately: package_path was shortened, yet root_path stays whole.
    EXPECT_EQ(test_doc.root_path, stdfs::path("/ws/pkg/notes.md"));
}

TEST(ParseImplDocText, ShapelessTextStillGivesARecord) {
    Package package = package_at("/ws/pkg");
    RunState run_state;
    // In order: nothing, no headings, an open fence, open wiki links, bytes that are not valid
    // UTF-8, and one line of 200,000 characters. Index 2 is used again after the loop, so the
    // order matters.
    const std::string texts[] = {
        "",
        "no headings at all\n",
        "## Source\n```py\nnever closed\n",
        "[[dangling wiki link\n## Covers\n- [[a\n",
        std::string("\xff\xfe broken utf-8 \xc3\n## Source\n```\n\x80\n```\n"),
        std::string(200000, 'x'),
    };
    for (const std::string& text : texts) {
        ImplDoc doc = parse_impl_doc_text(package, false, "python", "/ws/pkg/.qel/source/a.md",
                                          text, run_state);
        // Only the path is compared, since the point is that a record comes back whatever the text
        // holds.
        EXPECT_EQ(doc.path, stdfs::path("/ws/pkg/.qel/source/a.md"));
    }
    ImplDoc unclosed = parse_impl_doc_text(package, false, "python", "/ws/pkg/.qel/source/a.md",
                                           texts[2], run_state);
    EXPECT_TRUE(unclosed.source_blocks.empty());
    EXPECT_EQ(source_code_of(unclosed), "");
    // A fence that is never closed gives no block, and the profile is then Spec, where the closed
    // Source block in the first test gave Impl.
    EXPECT_EQ(unclosed.profile, DocProfile::Spec);
}

// The record reads its blocks' code from its text where it can; whatever the line breaks, the
// code must be what the block scanner gives, and the generated code what the blocks make.
TEST(ParseImplDocText, BlockCodeIsTheScannersWhateverTheLineBreaks) {
    Package package = package_at("/ws/pkg");
    // The texts cover plain LF with an empty block and trailing blank lines, CRLF throughout,
    // mixed breaks with a lone CR, a closing fence without a final newline, an unclosed fence, and
    // a four-backtick fence whose code contains three backticks.
    const std::string texts[] = {
        "## Source\n\n```py\na = 1\nb = 2\n```\n\n```py\n```\n\n```py\nc = 3\n\n\n```\n",
        "## Source\r\n\r\n```py\r\na = 1\r\nb = 2\r\n```\r\n\r\n```py\r\nc\r\n```\r\n",
        "## Source\n```py\na = 1\r\nb = 2\n```\n```py\nlone\rcr\n```\n",
        "## Source\n```py\nlast = 1\n```",
        "## Source\n```py\nunclosed = 1\n",
        "## Contract\n```py\nnot source\n```\n## Source\n````py\nx = ```\n````\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (bool is_test : {false, true}) {
            RunState run_state;
            std::string test_text = text;
            if (is_test) {
                // The heading is nine characters long, and only its first occurrence is renamed. A
                // text added above must contain it, because find would otherwise return npos and
                // replace would throw std::out_of_range.
                test_text.replace(test_text.find("## Source"), 9, "## Test");
            }
            ImplDoc doc = parse_impl_doc_text(package, is_test, "python",
                                              "/ws/pkg/.qel/source/a.md", test_text, run_state);
            // The expected side is scanned from the same edited text that was parsed, so the test
            // holds the record and the scanner together and does not spell out the code of the
            // blocks.
            BlockMap scanned = code_fence_blocks_by_section_for_doc(test_text, {}, is_test);
            const std::vector<CodeFenceBlock>& expected = scanned[is_test ? "Test" : "Source"];
            const std::vector<DocBlock>& kept = is_test ? doc.test_blocks : doc.source_blocks;
            // This must stop the test on a mismatch, because the loop uses positions in kept to
            // index expected.
            ASSERT_EQ(kept.size(), expected.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(block_code(doc, kept[i]), expected[i].code) << i;
                EXPECT_EQ(kept[i].start_line, expected[i].start_line) << i;
                EXPECT_EQ(kept[i].end_line, expected[i].end_line) << i;
            }
            std::string code = is_test ? test_code_of(doc) : source_code_of(doc);
            EXPECT_EQ(code, code_from_fence_blocks(expected));
        }
    }
}

// The name overview.md settles the profile under both roots: the first document has a closed
// Source block and the second is empty, yet neither changes the outcome.
TEST(ParseImplDocText, OverviewProfileUnderEitherRoot) {
    Package package = package_at("/ws/pkg");
    RunState run_state;
    ImplDoc source_overview =
        parse_impl_doc_text(package, false, "md", "/ws/pkg/.qel/source/overview.md",
                            "## Source\n```\nx\n```\n", run_state);
    EXPECT_EQ(source_overview.profile, DocProfile::Overview);
    ImplDoc test_overview =
        parse_impl_doc_text(package, true, "md", "/ws/pkg/.qel/test/overview.md", "", run_state);
    EXPECT_EQ(test_overview.profile, DocProfile::Overview);
    EXPECT_EQ(test_overview.root_path, stdfs::path("overview.md"));
}

TEST(ParseImplDoc, ReadsTheFileOrReportsWhyNot) {
    TempDir dir;
    Package package = package_at(dir.path());
    stdfs::path good =
        dir.write(".qel/source/a.md", "## Contract\n\nx\n\n## Source\n```py\nx = 1\n```\n");
    stdfs::path bad_utf8 = dir.write(".qel/source/b.md", "\xff\xfe\n");
    stdfs::path missing = dir.path() / ".qel/source/missing.md";

    RunState run_state;
    std::optional<ImplDoc> doc = parse_impl_doc(package, false, "python", good, run_state);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(source_code_of(*doc), "x = 1\n");

    // A missing file, invalid UTF-8 and a directory each return no value and add one error to the
    // run state. The order of these calls fixes the indexes used below.
    EXPECT_FALSE(parse_impl_doc(package, false, "python", missing, run_state).has_value());
    EXPECT_FALSE(parse_impl_doc(package, false, "python", bad_utf8, run_state).has_value());
    EXPECT_FALSE(parse_impl_doc(package, false, "python", dir.path() / ".qel", run_state));
    ASSERT_EQ(run_state.diagnostics.size(), 3u);
    for (const Diagnostic& d : run_state.diagnostics) {
        EXPECT_EQ(d.severity, Severity::Error);
        // The failure concerns the file as a whole, so there is no line to point at.
        EXPECT_FALSE(d.line.has_value());
        EXPECT_TRUE(d.message.starts_with("failed to read implementation md: ")) << d.message;
    }
    EXPECT_EQ(run_state.diagnostics[0].path, missing);
    // The system's own wording and error number are part of the message. Error 2 is ENOENT on
    // POSIX systems, so this exact text depends on the platform, while the other two failures are
    // checked by prefix only.
    EXPECT_EQ(run_state.diagnostics[0].message,
              "failed to read implementation md: No such file or directory (os error 2)");
    EXPECT_EQ(run_state.diagnostics[1].path, bad_utf8);
}

} // namespace
} // namespace qel
