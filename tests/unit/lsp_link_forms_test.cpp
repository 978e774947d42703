// Link forms through completion, the link checks, definition and references together: what
// completion offers passes the checks, what the checks accept has a definition, and what they
// report has none and is no reference.

#include "lsp/features/completion.hpp"
#include "lsp/features/diagnostics.hpp"
#include "lsp/features/navigation.hpp"
#include "lsp/index/indexing.hpp"
#include "rpc/log.hpp"
#include "rpc/uri.hpp"
#include "support/workspace_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::lsp {
namespace {

namespace stdfs = std::filesystem;

// Line numbers matter: definitions land on them.
constexpr const char* checker_text = "# greeter.checker\n"                           // 0
                                     "\n"                                            // 1
                                     "## Purpose\n"                                  // 2
                                     "\n"                                            // 3
                                     "Checks names. Its version is `__version__`.\n" // 4
                                     "\n"                                            // 5
                                     "## Contract\n"                                 // 6
                                     "\n"                                            // 7
                                     "- `make_tokens` never fails.\n"                // 8
                                     "- `Tokenizer` stays internal.\n"               // 9
                                     "\n"                                            // 10
                                     "## Exports\n"                                  // 11
                                     "\n"                                            // 12
                                     "- `make_tokens`: the words of a name.\n"       // 13
                                     "\n"                                            // 14
                                     "## Source\n"                                   // 15
                                     "\n"                                            // 16
                                     "##### make_tokens\n"                           // 17
                                     "\n"                                            // 18
                                     "Splits a name into words.\n"                   // 19
                                     "\n"                                            // 20
                                     "```python\n"                                   // 21
                                     "def make_tokens(name: str) -> list[str]:\n"    // 22
                                     "    return name.split()\n"                     // 23
                                     "```\n";                                        // 24

// The `thing` heading is there so that [[greeter.twin#thing]] names a symbol this document really
// has. When that link is reported, the cause is the module id that two documents share, not a
// missing symbol.
constexpr const char* twin_text = "# greeter.twin\n\n## Purpose\n\nHas a twin.\n\n##### thing\n";
// Written to greeter/twin.py.md in the test tree, the same relative path as the source document,
// which is how the two come to share one id.
constexpr const char* twin_test_text = "# twin tests\n\n## Purpose\n\nChecks the twin.\n\n"
                                       "## Covers\n\n- [[greeter.twin]]\n";

constexpr const char* test_checker_text = "# checker tests\n\n## Purpose\n\nChecks tokens.\n\n"
                                          "## Covers\n\n- [[greeter.checker]]\n\n## Cases\n\n"
                                          "- A name splits into words.\n";

// The document the links are written in: a line of prose after its Purpose heading.
constexpr const char* user_head = "# greeter.user\n\n## Purpose\n\n";
constexpr std::uint32_t user_line = 4;

// A copy of the example workspace with a package that allows both kinds of link and fails
// links to undocumented symbols. Beside the source module greeter.checker stands its test
// document test_checker; greeter.twin is both a source and a test document, so its id is
// ambiguous.
class LinkForms : public ::testing::Test {
protected:
    // The config and the documents have to be on disk before the packages are rebuilt at the end.
    // user.py.md starts with nothing but its head; the tests bring in links later, as an argument
    // or by rewriting the file.
    LinkForms() : ws(stdfs::path(QEL_TEST_FIXTURES_DIR) / "../../examples/workspace") {
        ws.dir.write("greeter/qel.config.toml", "[package]\nenabled = true\n\n[authoring]\n"
                                                "link_policy = \"mixed\"\n");
        checker = ws.dir.write("greeter/.qel/source/greeter/checker.py.md", checker_text);
        ws.dir.write("greeter/.qel/source/greeter/twin.py.md", twin_text);
        ws.dir.write("greeter/.qel/test/greeter/twin.py.md", twin_test_text);
        ws.dir.write("greeter/.qel/test/test_checker.py.md", test_checker_text);
        user = ws.dir.write("greeter/.qel/source/greeter/user.py.md", std::string(user_head));
        auto log = rpc::logger("qel_lsp");
        // The level is kept so that logging is off for the rebuild alone and later tests log as
        // they did before.
        auto level = log->level();
        log->set_level(spdlog::level::off);
        // Has to be set before the rebuild, which is handed this state and nothing else that names
        // the workspace.
        state.roots = {ws.dir.path()};
        state.packages = rebuild_workspace_packages(state);
        log->set_level(level);
    }

    // Puts `line` on user_line, directly below the head. The closing newline keeps it a complete
    // line.
    static std::string user_text(const std::string& line) {
        return std::string(user_head) + line + "\n";
    }

    // Checks `text` as if it were the content of user.py.md, whatever the file holds. The config
    // is dereferenced without a test, so `user` has to lie in a package that the rebuild found.
    std::vector<Diagnostic> findings(const std::string& text) {
        return validate_impl_md_text_with_state(user, text, *state.effective_config_for_path(user),
                                                &state);
    }

    // Asks for completion with the cursor at the end of `line`, as if the user had just typed it.
    // The column is a byte count, which is what line.size() gives.
    std::vector<CompletionItem> complete(const std::string& line) {
        return provide_completions(user_text(line), user_line,
                                   static_cast<std::uint32_t>(line.size()), user, Config{}, &state);
    }

    // Where definition leads from inside the link that starts at `column`: "file:line", or
    // "" for nowhere.
    std::string definition(const std::string& line, std::size_t column) {
        // Three bytes past its start the cursor is inside either form of link: on the second
        // character of the target in "[[greeter", on the third letter of the label in "[words](".
        std::optional<Definition> found = goto_definition(
            user_text(line), user_line, static_cast<std::uint32_t>(column + 3), user, state);
        if (!found) {
            return "";
        }
        const Location* location = std::get_if<Location>(&*found);
        // The other alternative is a list of locations. No row of the link table expects
        // "several", so a link that became ambiguous fails there instead of passing with its first
        // location.
        if (location == nullptr) {
            return "several";
        }
        // Only the file name is kept, so the source and the test document of greeter.twin would
        // look alike here. The line is the start of the range, counted from 0.
        return path_lossy(rpc::uri_to_path(location->uri).value_or("").filename()) + ":" +
               std::to_string(location->range.start.line);
    }

    // Each finding adds at least "; ", so the result is empty exactly when there are no findings.
    // Comparing with "" therefore tests for none and still prints the messages when it fails.
    static std::string messages(const std::vector<Diagnostic>& found) {
        std::string out;
        for (const Diagnostic& d : found) {
            out += d.message + "; ";
        }
        return out;
    }

    // Tests may write into this copy; the example workspace itself stays as it is.
    testing::WorkspaceCopy ws;
    WorkspaceState state;
    stdfs::path checker;
    stdfs::path user;
};

// The baseline for the tests below. They take any finding as a verdict on the link, which holds
// only while the document around it yields none.
TEST_F(LinkForms, TheDocumentWithoutLinksIsClean) {
    EXPECT_EQ(messages(findings(user_text("Plain prose."))), "");
}

// Every item offered, inserted where the cursor is, makes a link the checks accept and that
// leads somewhere.
TEST_F(LinkForms, EveryCompletionItemMakesALinkTheChecksAccept) {
    // A row states its expectation either loosely, with some_labels and never, or completely, with
    // exactly. An empty `exactly` demands that nothing is offered, while nullopt skips that
    // comparison.
    struct Case {
        const char* typed;                    // after "[["
        std::vector<std::string> some_labels; // offered, among others
        std::vector<std::string> never;       // never offered
        std::optional<std::vector<std::string>> exactly;
    };
    // The `exactly` lists are in byte order, because the labels are sorted before they are
    // compared: "T" comes before "_", and "_" before lower-case letters. A slash in the module
    // name and the shared id greeter.twin both end in an empty offer, before and after the "#".
    const Case cases[] = {
        {"",
         {"greeter.checker", "greeter.names", "test_checker", "test_greeting"},
         {"greeter/checker", "greeter.twin"},
         std::nullopt},
        {"greeter.ch", {}, {}, std::vector<std::string>{"greeter.checker"}},
        {"greeter/ch", {}, {}, std::vector<std::string>{}},
        {"greeter.tw", {}, {}, std::vector<std::string>{}},
        {"greeter.checker#",
         {},
         {},
         std::vector<std::string>{"Tokenizer", "__version__", "make_tokens"}},
        {"greeter.checker#ma", {}, {}, std::vector<std::string>{"make_tokens"}},
        {"checker.py.md#",
         {},
         {},
         std::vector<std::string>{"Tokenizer", "__version__", "make_tokens"}},
        {"greeter/checker#", {}, {}, std::vector<std::string>{}},
        {"greeter.twin#", {}, {}, std::vector<std::string>{}},
        {"greeter.names#", {}, {}, std::vector<std::string>{"title_case"}},
    };
    for (const Case& c : cases) {
        const std::string typed = std::string("See [[") + c.typed;
        std::vector<CompletionItem> items = complete(typed);
        std::vector<std::string> labels;
        for (const CompletionItem& item : items) {
            labels.push_back(item.label);
        }
        // Sorting makes the comparison independent of the order in which items are offered. That
        // order is checked through sort_text at the end of the test.
        std::sort(labels.begin(), labels.end());
        if (c.exactly) {
            EXPECT_EQ(labels, *c.exactly) << c.typed;
        }
        for (const std::string& label : c.some_labels) {
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
                << c.typed << " offers " << label;
        }
        for (const std::string& label : c.never) {
            EXPECT_EQ(std::find(labels.begin(), labels.end(), label), labels.end())
                << c.typed << " never offers " << label;
        }
        // Accepting an item puts its insert text in place of the name typed so far: the module
        // after "[[", or the symbol after "#".
        const std::size_t word = std::max(typed.rfind("[[") + 2, typed.find('#') + 1);
        // In the expression above, a text without "#" makes find return npos, and npos + 1 wraps
        // to 0, so the position after "[[" wins. For "See [[greeter.ch" that is 6; for "See
        // [[greeter.checker#ma" it is 22, just after the "#".
        for (const CompletionItem& item : items) {
            // insert_text is optional and is dereferenced below, so an item without one has to
            // stop the test here.
            ASSERT_TRUE(item.insert_text);
            // The partly typed name is cut off, so "ma" is not left in front of "make_tokens".
            // Nothing here adds closing brackets: the insert text has to bring them, or the
            // definition check below would find an unclosed link.
            const std::string line = typed.substr(0, word) + *item.insert_text + " here.";
            EXPECT_EQ(messages(findings(user_text(line))), "") << line;
            EXPECT_NE(definition(line, 4), "") << line;
        }
    }

    // Definitions first, names only mentioned in prose after them.
    std::vector<CompletionItem> items = complete("See [[greeter.checker#");
    // make_tokens has a heading of its own, while Tokenizer and __version__ appear only in
    // backticks. Editors order by sort_text, so "0_make_tokens" comes before "1_Tokenizer"
    // although "T" sorts before "m".
    for (const CompletionItem& item : items) {
        EXPECT_EQ(item.sort_text, (item.label == "make_tokens" ? "0_" : "1_") + item.label);
        EXPECT_EQ(item.detail,
                  (item.label == "make_tokens" ? "Exported symbol from " : "Name documented in ") +
                      std::string("greeter.checker"));
    }
}

// What the checks make of each link, and where definition goes from it.
TEST_F(LinkForms, AcceptedLinksHaveADefinitionAndReportedOnesNone) {
    // `accepted` and `lands` go together: a row with false has "" as its target, which is the
    // agreement between the checks and definition that this test is about.
    struct Case {
        const char* link;
        bool accepted;
        const char* lands; // "file:line", "" for nowhere
    };
    const Case cases[] = {
        {"[[greeter.checker]]", true, "checker.py.md:0"},
        {"[[greeter.checker#make_tokens]]", true, "checker.py.md:17"},
        {"[[greeter.checker#make-tokens]]", true, "checker.py.md:17"},
        {"[[greeter.checker#__version__]]", true, "checker.py.md:4"},
        {"[[greeter.checker#Tokenizer|the tokenizer]]", true, "checker.py.md:9"},
        {"[[checker.py.md]]", true, "checker.py.md:0"},
        {"[[checker.py.md#make_tokens]]", true, "checker.py.md:17"},
        {"[[test_checker]]", true, "test_checker.py.md:0"},
        {"[words](checker.py.md#make-tokens)", true, "checker.py.md:17"},
        {"[words](greeter.checker#make_tokens)", true, "checker.py.md:17"},
        {"[over](../overview.md)", true, "overview.md:0"},
        {"[[greeter/checker]]", false, ""},
        {"[[greeter/checker#make_tokens]]", false, ""},
        {"[[greeter.checker#ghost]]", false, ""},
        {"[[greeter.twin]]", false, ""},
        {"[[greeter.twin#thing]]", false, ""},
        {"[[greeter.ghost]]", false, ""},
        {"[[ghost.py.md]]", false, ""},
        {"[gone](ghost.md)", false, ""},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("See ") + c.link + " here.";
        // The messages are built again for the failure text, so a link that is wrongly reported
        // shows the reason.
        EXPECT_EQ(messages(findings(user_text(line))).empty(), c.accepted)
            << c.link << ": " << messages(findings(user_text(line)));
        // "See " is four bytes long, so the link starts at column 4. Reported links are asked for
        // too and have to lead nowhere.
        EXPECT_EQ(definition(line, 4), c.lands) << c.link;
    }
}

// References to a symbol list the lines whose links the checks resolve to it; references to the
// module, the lines linking to the module. A link the checks report counts for neither.
TEST_F(LinkForms, ReferencesCountTheLinksTheChecksResolve) {
    const std::string links = std::string(user_head) +
                              "[[greeter.checker#make_tokens]]\n"         // 4
                              "[[greeter/checker#make_tokens]]\n"         // 5
                              "[words](checker.py.md#make-tokens)\n"      // 6
                              "[[greeter.checker]]\n"                     // 7
                              "[[greeter/checker]]\n"                     // 8
                              "[[greeter.checker#Tokenizer]]\n"           // 9
                              "```python\n"                               // 10
                              "from greeter.checker import make_tokens\n" // 11
                              "```\n";
    // The packages were built while this file held only its head, and they are not rebuilt. The
    // expected lines depend on find_references reading the file as it is now.
    ws.dir.write("greeter/.qel/source/greeter/user.py.md", links);
    // Column 8 falls inside the name on both lines asked about: on the "k" of "##### make_tokens"
    // and on the last "r" of "greeter" in the title. No answer and an empty list both come out as
    // an empty vector.
    auto lines_of = [&](std::uint32_t line, std::uint32_t character = 8) {
        std::optional<std::vector<Location>> found =
            find_references(checker_text, line, character, checker, state);
        std::vector<std::string> out;
        for (const Location& l : found.value_or(std::vector<Location>{})) {
            out.push_back(path_lossy(rpc::uri_to_path(l.uri).value_or("").filename()) + ":" +
                          std::to_string(l.range.start.line));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(lines_of(17), (std::vector<std::string>{"user.py.md:4", "user.py.md:6"}))
        << "from the H5 heading";
    // Column 2 is on one of the five number signs, before the name starts.
    EXPECT_EQ(lines_of(17, 2), lines_of(17)) << "from the number signs of the heading";
    EXPECT_EQ(lines_of(0), (std::vector<std::string>{"test_checker.py.md:8", "user.py.md:7"}))
        << "from the title";
}

// Without any link to the symbol, the prose lines that name it as a word are the references;
// code blocks and longer names do not count.
TEST_F(LinkForms, ReferencesFallBackToProseNamingTheSymbol) {
    // The fallback needs a workspace without a link to make_tokens, so the user document has none,
    // and test_checker links only to the module.
    ws.dir.write("greeter/.qel/source/greeter/user.py.md",
                 std::string(user_head) + "Calls make_tokens on each name.\n" // 4
                                          "Not make_tokens_twice though.\n"   // 5
                                          "```python\n"                       // 6
                                          "make_tokens(name)\n"               // 7
                                          "```\n"
                                          "Mentions greeter.checker only.\n"); // 9
    std::optional<std::vector<Location>> found =
        find_references(checker_text, 17, 8, checker, state);
    ASSERT_TRUE(found);
    std::vector<std::string> out;
    for (const Location& l : *found) {
        out.push_back(path_lossy(rpc::uri_to_path(l.uri).value_or("").filename()) + ":" +
                      std::to_string(l.range.start.line));
    }
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::string>{"user.py.md:4"}));
}

// The same unfinished link is tried in a fenced block, in an inline code span and after a lone
// backtick, so only its surroundings decide whether anything is offered.
TEST_F(LinkForms, NoLinkCompletionInCode) {
    const std::string fenced = std::string(user_head) + "```python\nx[[greeter.ch\n```\n";
    EXPECT_TRUE(provide_completions(fenced, 5, 14, user, Config{}, &state).empty());
    const std::string inline_code = std::string(user_head) + "Write `x[[greeter.ch` here.\n";
    // Column 20 is right after "greeter.ch" and before the closing backtick, so the cursor is
    // still within the span.
    EXPECT_TRUE(provide_completions(inline_code, 4, 20, user, Config{}, &state).empty());
    // A span that the link scan does not see as code (an unpaired backtick) leaves a link.
    const std::string unpaired = std::string(user_head) + "A ` and [[greeter.ch\n";
    // The text before column 20 ends in the same "[[greeter.ch", but the backtick at column 2 has
    // no partner, so items have to be offered.
    EXPECT_FALSE(provide_completions(unpaired, 4, 20, user, Config{}, &state).empty());
}

} // namespace
} // namespace qel::lsp
