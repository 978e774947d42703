/*
 * Checks how the language of a test document follows from the source documents its Covers section
 * names. The fixture first parses four small source documents into `sources`; `discover` then runs
 * discovery on one test text against that list and folds the outcome into a single string, either
 * the language or "error: " plus the message. That lets tables of texts and expected strings cover
 * successes and failures alike. Sources are built anew for each test, and each `discover` call
 * gets its own RunState, so findings of one case cannot reach the next.
 */
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/discovery/test_lang.hpp"

#include "support/diagnostic_print.hpp"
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

// Source documents of two languages, two of which share one module id.
struct TestLangDiscovery : ::testing::Test {
    DiscoveryPackage fixture;
    std::vector<ImplDoc> sources;

    void SetUp() override {
        add("net/client.py.md", "python", source_doc("py"));
        // This name has no language part, unlike the other three, so "typescript" for `web.app`
        // cannot be read off the path.
        add("web/app.md", "typescript", source_doc("ts"));
        add("shared/util.py.md", "python", source_doc("py"));
        add("shared/util.ts.md", "typescript", source_doc("ts"));
    }

    // The language is passed in, not discovered. Findings of the parse land in `scratch` and are
    // dropped, so a source that parses badly shows up only as a wrong result in a later case.
    void add(const std::string& relative, const Lang& lang, const std::string& text) {
        stdfs::path path = fixture.source(relative, text);
        RunState scratch;
        sources.push_back(parse_impl_doc_text(fixture.package, false, lang, path, text, scratch));
    }

    // The discovered language, or the one finding that stopped the discovery.
    std::string discover(const std::string& file_name, const std::string& text) {
        stdfs::path path = fixture.test(file_name, text);
        RunState run_state;
        std::optional<Lang> lang =
            discover_test_doc_lang_from_text(fixture.package, path, text, sources, run_state);
        // A language must come without findings. The check is non-fatal, so the caller still
        // compares the language that was returned.
        if (lang) {
            EXPECT_TRUE(run_state.diagnostics.empty()) << file_name;
            return *lang;
        }
        // `front()` below needs exactly one finding. ASSERT_EQ cannot be used in a function that
        // returns a value, hence ADD_FAILURE and an empty string, which matches no expected
        // result.
        if (run_state.diagnostics.size() != 1) {
            ADD_FAILURE() << file_name << ": " << ::testing::PrintToString(run_state.diagnostics);
            return "";
        }
        const Diagnostic& d = run_state.diagnostics.front();
        EXPECT_EQ(d.path, path);
        EXPECT_EQ(d.severity, Severity::Error);
        return "error: " + d.message;
    }
};

// Puts the entries in a Covers section that ends in a newline, so a caller can append another
// heading directly: `- net.client` becomes "## Covers", a blank line, then the entry on its own
// line.
std::string covers(const std::string& entries, const std::string& tail = "") {
    return "## Covers\n\n" + entries + "\n" + tail;
}

TEST_F(TestLangDiscovery, CoversEntriesReachSourceDocuments) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // One bad entry fails the whole document even when another resolves: `net.client` is fine, yet
    // `missing.mod#X` decides the result and is quoted with its symbol. The path
    // `shared/util.py.md` picks one document, while the id `shared.util` fits two and is
    // ambiguous.
    const std::vector<Case> cases = {
        {"logical module id", covers("- net.client"), "python"},
        {"symbol after # is ignored", covers("- net.client#Run Client"), "python"},
        {"wiki link with symbol and caption", covers("- [[net.client#Run|the client]]"), "python"},
        {"module path", covers("* net/client"), "python"},
        {"path below the source root", covers("- net/client.py.md"), "python"},
        {"Markdown link to the file", covers("- [client](../source/net/client.py.md)"), "python"},
        {"language from fences", covers("- web.app"), "typescript"},
        {"two entries of one language", covers("- net.client\n- shared/util.py.md"), "python"},
        {"no Covers section", "## Cases\n\nnothing\n",
         "error: test md requires at least one Covers entry"},
        {"Covers without entries", covers("-\n*  \n"),
         "error: test md requires at least one Covers entry"},
        {"unknown module", covers("- net.client\n- missing.mod#X"),
         "error: test md Covers entry `missing.mod#X` does not resolve to a source md"},
        {"two documents with one id", covers("- shared.util"),
         "error: test md Covers entry `shared.util` resolves ambiguously"},
        {"entries of two languages", covers("- net.client\n- web.app"),
         "error: test md Covers entries must resolve to source docs of the same language"},
    };
    for (const Case& c : cases) {
        // The file name stays the same for all cases, so only the text can change the outcome.
        EXPECT_EQ(discover("case_test.md", c.text), c.expected) << c.name;
    }
}

TEST_F(TestLangDiscovery, LanguageHintChoosesBetweenCoveredDocuments) {
    // This entry alone fits both the Python and the TypeScript document, so a language in the
    // result shows that a hint was used, and the ambiguity error shows that none was.
    const std::string entry = covers("- shared.util");
    struct Case {
        const char* name;
        std::string file_name;
        std::string text;
        std::string expected;
    };
    // A hint from the file name needs labels beside it: `util_test.ts.md` wins over a `py` label
    // but yields nothing without a fence. An ambiguous name such as `util_test.h.md` does not fall
    // back to the `ts` label either. In the last case the hint is typescript but the only covered
    // document is Python, so the entry decides.
    const std::vector<Case> cases = {
        {"Test labels", "util_test.md", entry + "## Test\n\n```ts\nx\n```\n", "typescript"},
        {"labels of other sections without Test labels", "util_test.md",
         entry + "## Cases\n\n```py\nx\n```\n", "python"},
        {"Test labels before other labels", "util_test.md",
         entry + "## Cases\n\n```py\nx\n```\n## Test\n\n```ts\nx\n```\n", "typescript"},
        {"file name beats labels", "util_test.ts.md", entry + "## Test\n\n```py\nx\n```\n",
         "typescript"},
        {"file name alone is no hint", "util_test.ts.md", entry,
         "error: test md Covers entry `shared.util` resolves ambiguously"},
        {"ambiguous file name gives no hint", "util_test.h.md",
         entry + "## Test\n\n```ts\nx\n```\n",
         "error: test md Covers entry `shared.util` resolves ambiguously"},
        {"labels of two languages give no hint", "util_test.md",
         entry + "## Test\n\n```ts\nx\n```\n```py\ny\n```\n",
         "error: test md Covers entry `shared.util` resolves ambiguously"},
        {"unknown labels give no hint", "util_test.md", entry + "## Test\n\n```zz\nx\n```\n",
         "error: test md Covers entry `shared.util` resolves ambiguously"},
        {"a hint that matches nothing is dropped", "util_test.md",
         covers("- net.client") + "## Test\n\n```ts\nx\n```\n", "python"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(discover(c.file_name, c.text), c.expected) << c.name;
    }
}

TEST_F(TestLangDiscovery, HostileTextsEndWithAFinding) {
    std::string long_covers = "## Covers\n";
    // All 100000 entries name the same document, so repeats must neither count as ambiguity nor
    // change the language.
    for (int i = 0; i < 100000; ++i) {
        long_covers += "- net.client\n";
    }
    EXPECT_EQ(discover("long_test.md", long_covers), "python");
    // An unclosed `[[` is kept as plain entry text. The valid entry after it does not rescue the
    // document.
    EXPECT_EQ(discover("open_test.md", "## Covers\n- [[net.client\n- net.client\n"),
              "error: test md Covers entry `[[net.client` does not resolve to a source md");
    // Under Covers even a line without a bullet is taken as an entry. The five backticks in the
    // message are the three of the fence plus the pair that quotes the entry.
    EXPECT_EQ(discover("fence_test.md", "## Covers\n```\n- net.client\n"),
              "error: test md Covers entry ````` does not resolve to a source md");
}

} // namespace
} // namespace qel
