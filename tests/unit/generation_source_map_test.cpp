#include "core/generation/lang_header.hpp"
#include "core/generation/source_map.hpp"
#include "core/generation/spans.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

SourceSpan span(stdfs::path md, stdfs::path gen, std::uint64_t md_start, std::uint64_t md_end,
                std::uint64_t gen_start, std::uint64_t gen_end) {
    SourceSpan s;
    s.markdown_path = std::move(md);
    s.generated_path = std::move(gen);
    s.lang = "py";
    s.markdown_start_line = md_start;
    s.markdown_end_line = md_end;
    s.generated_start_line = gen_start;
    s.generated_end_line = gen_end;
    return s;
}

TEST(GenerationSourceSpan, MapsGeneratedLinesInsideTheSpanOnly) {
    // Markdown block on lines 10-12, generated on 3-5; and one whose Markdown lines come
    // before its generated lines, which must not wrap around.
    SourceSpan later = span("a.md", "a.py", 10, 12, 3, 5);
    EXPECT_EQ(later.markdown_line_for_generated(2), std::nullopt);
    EXPECT_EQ(later.markdown_line_for_generated(3), 10u);
    EXPECT_EQ(later.markdown_line_for_generated(5), 12u);
    EXPECT_EQ(later.markdown_line_for_generated(6), std::nullopt);

    SourceSpan earlier = span("a.md", "a.py", 1, 2, 40, 41);
    EXPECT_EQ(earlier.markdown_line_for_generated(40), 1u);
    EXPECT_EQ(earlier.markdown_line_for_generated(41), 2u);
    EXPECT_EQ(earlier.markdown_line_for_generated(0), std::nullopt);

    EXPECT_FALSE(later.contains_markdown_line(9));
    EXPECT_TRUE(later.contains_markdown_line(10));
    EXPECT_TRUE(later.contains_markdown_line(12));
    EXPECT_FALSE(later.contains_markdown_line(13));
}

TEST(GenerationSourceMap, FindsTheFirstSpanByComponentwisePathAndLine) {
    SourceMap map;
    map.spans = {
        span("/w/.qel/source/a.py.md", "/w/src/a.py", 5, 6, 3, 4),
        span("/w/.qel/source/a.py.md", "/w/src/a.py", 9, 11, 6, 8),
        span("/w/.qel/source/b.py.md", "/w/src/b.py", 5, 6, 3, 4),
        // Overlaps the first span on both sides; the earlier span must win.
        span("/w/.qel/source/a.py.md", "/w/tests/test_a.py", 5, 6, 3, 4),
    };

    auto md = map.find_markdown("/w/.qel/source/a.py.md", 10);
    ASSERT_TRUE(md);
    EXPECT_EQ(md->generated_start_line, 6u);

    // A doubled separator is the same path.
    auto md2 = map.find_markdown("/w/.qel//source/a.py.md", 5);
    ASSERT_TRUE(md2);
    EXPECT_EQ(md2->generated_path, "/w/src/a.py");

    EXPECT_FALSE(map.find_markdown("/w/.qel/source/a.py.md", 7));
    EXPECT_FALSE(map.find_markdown("/w/.qel/source/c.py.md", 5));

    auto gen = map.find_generated("/w/tests/test_a.py", 4);
    ASSERT_TRUE(gen);
    EXPECT_EQ(gen->markdown_start_line, 5u);
    EXPECT_FALSE(map.find_generated("/w/src/a.py", 5)); // the empty line between blocks
    EXPECT_FALSE(map.find_generated("/w/src", 3));      // a prefix is not the file
}

TEST(GenerationSpans, CountsLinesLikeTheJoinedCode) {
    EXPECT_EQ(code_line_count(""), 1u);
    EXPECT_EQ(code_line_count("a"), 1u);
    EXPECT_EQ(code_line_count("a\n"), 1u);
    EXPECT_EQ(code_line_count("a\nb"), 2u);
    EXPECT_EQ(code_line_count("a\n\n"), 2u);
    EXPECT_EQ(code_line_count("\n"), 1u);
}

CodeFenceBlock block(std::string code, std::size_t index, std::size_t start, std::size_t end) {
    return CodeFenceBlock{std::move(code), index, start, end};
}

TEST(GenerationSpans, MapsEachBlockWithOneEmptyLineBetween) {
    ImplDoc doc;
    doc.lang = "py";
    doc.path = "/w/.qel/source/m.py.md";
    doc.source_blocks = {block("a = 1\nb = 2", 0, 8, 9),
                         block("def f():\n    pass\nx = f()", 1, 14, 16), block("", 2, 20, 20)};
    std::string code = "a = 1\nb = 2\n\ndef f():\n    pass\nx = f()\n\n\n";

    std::vector<SourceSpan> spans = block_spans(doc, OutputKind::Source, code, "/w/src/m.py", 3);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].generated_start_line, 3u);
    EXPECT_EQ(spans[0].generated_end_line, 4u);
    EXPECT_EQ(spans[1].generated_start_line, 6u);
    EXPECT_EQ(spans[1].generated_end_line, 8u);
    EXPECT_EQ(spans[2].generated_start_line, 10u);
    EXPECT_EQ(spans[2].generated_end_line, 10u);
    EXPECT_EQ(spans[1].markdown_start_line, 14u);
    EXPECT_EQ(spans[1].markdown_end_line, 16u);
    EXPECT_EQ(spans[1].block_index, 1u);
    EXPECT_EQ(spans[1].markdown_path, doc.path);
    EXPECT_EQ(spans[1].generated_path, "/w/src/m.py");
    EXPECT_EQ(spans[1].lang, "py");
    EXPECT_EQ(spans[1].kind, OutputKind::Source);
    // The spans of one output hold its two paths once, however many blocks it has.
    EXPECT_EQ(&spans[0].markdown_path.get(), &spans[2].markdown_path.get());
    EXPECT_EQ(&spans[0].generated_path.get(), &spans[2].generated_path.get());
}

TEST(GenerationSpans, TestOutputFallsBackToSourceBlocksAndMismatchGivesNone) {
    ImplDoc doc;
    doc.source_blocks = {block("s", 0, 3, 3)};
    doc.test_blocks = {block("t1", 1, 7, 7), block("t2", 2, 11, 11)};

    auto tests = block_spans(doc, OutputKind::Test, "t1\n\nt2\n", "g", 3);
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[1].block_index, 2u);
    EXPECT_EQ(tests[1].generated_start_line, 5u);

    auto from_source = block_spans(doc, OutputKind::Test, "s\n", "g", 3);
    ASSERT_EQ(from_source.size(), 1u);
    EXPECT_EQ(from_source[0].kind, OutputKind::Test);
    EXPECT_EQ(from_source[0].markdown_start_line, 3u);

    // A source output never borrows the test blocks.
    EXPECT_TRUE(block_spans(doc, OutputKind::Source, "t1\n\nt2\n", "g", 3).empty());
    // Code with anything more than the blocks (another section's code) cannot be attributed.
    EXPECT_TRUE(block_spans(doc, OutputKind::Source, "s\n\nextra\n", "g", 3).empty());
    EXPECT_TRUE(block_spans(doc, OutputKind::Source, "s", "g", 3).empty());
}

TEST(GenerationLangHeader, PrefixComparesWholeIdentifiers) {
    struct Case {
        std::string lang;
        std::string prefix;
    };
    const Case cases[] = {
        {"bash", "#"},        {"zsh", "#"},     {"py", "#"},     {"rb", "#"},
        {"sh", "#"},          {"pl", "#"},      {"pm", "#"},     {"lua", "--"},
        {"hs", "--"},         {"html", "<!--"}, {"xml", "<!--"}, {"python", "//"},
        {"typescript", "//"}, {"PY", "//"},     {"", "//"},      {"rust", "//"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lang_header_prefix(c.lang), c.prefix) << c.lang;
    }
}

TEST(GenerationLangHeader, DescriptorPrefixServesIdentifiersOutsideTheTable) {
    struct Case {
        std::string lang;
        std::vector<std::string> comment_prefixes;
        std::string prefix;
    };
    const Case cases[] = {
        {"python", {"#"}, "#"},        // not in the table: the descriptor knows better than "//"
        {"ocaml", {"(*", "//"}, "(*"}, // the first prefix
        {"py", {"//"}, "#"},           // identifiers in the table keep theirs
        {"lua", {}, "--"},
        {"typescript", {}, "//"}, // nothing to go by: the table's default
        {"weird", {"  "}, "//"},  // a blank prefix comments nothing out
        {"sql", {" -- "}, "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(header_prefix_for(c.lang, c.comment_prefixes), c.prefix) << c.lang;
    }
}

TEST(GenerationLangHeader, HeaderLineCarriesSourceAndHash) {
    std::string hash(64, 'a');
    EXPECT_EQ(generated_header_line("#", ".qel/source/lib.py.md", hash),
              "# Generated by qel. Do not edit. Source: .qel/source/lib.py.md. Source-Hash: " +
                  hash + ".\n");
    EXPECT_EQ(generated_header_line("//", "a.ts.md", "00"),
              "// Generated by qel. Do not edit. Source: a.ts.md. Source-Hash: 00.\n");
    // A header that left a block comment open would hide the whole file.
    EXPECT_EQ(generated_header_line("<!--", "p.html.md", "00"),
              "<!-- Generated by qel. Do not edit. Source: p.html.md. Source-Hash: 00. -->\n");
    EXPECT_EQ(generated_header_line("/*", "s.css.md", "00"),
              "/* Generated by qel. Do not edit. Source: s.css.md. Source-Hash: 00. */\n");
    EXPECT_EQ(generated_header_line("(*", "m.ml.md", "00"),
              "(* Generated by qel. Do not edit. Source: m.ml.md. Source-Hash: 00. *)\n");
}

TEST(GenerationLangHeader, LanguageFromFileName) {
    struct Case {
        std::string path;
        std::optional<std::string> lang;
    };
    const Case cases[] = {
        {"lib.py.md", "py"},          {"/w/.qel/source/net/client.d-ts.md", "d-ts"},
        {"x.C99.md", "C99"},          {"a.b.rs.md", "rs"},
        {"notes.md", std::nullopt},   {"a..md", std::nullopt},
        {"x.c_d.md", std::nullopt},   {"lib.py", std::nullopt},
        {"lib.py.MD", std::nullopt},  {".md", std::nullopt},
        {"dir.py.md/", std::nullopt}, {"x.p\xFFy.md", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lang_from_path(c.path), c.lang) << c.path;
    }
}

} // namespace
} // namespace qel
