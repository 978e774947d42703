/*
 * Produces hover text for Markdown documents at three levels. Section headings are explained
 * through provide_hover, a module's Purpose section is fetched from disk through
 * module_purpose_hover, and handle_hover is driven with JSON parameters against a server held in
 * memory. Table rows join the first two: the word under the cursor names a module, which is looked
 * up in the package that owns the document. The fixtures therefore put module files in a temporary
 * package and register its root in a workspace state before asking.
 */
#include "lsp/features/hover.hpp"

#include "lsp/server/server.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/in_memory_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;
using qel::testing::TempDir;

// Shared by the heading tests and the handler test, so the handler is held to the same text that
// provide_hover returns.
const char* const purpose_text = "**Purpose**: Module purpose and responsibility.\n\nDescribe "
                                 "what this module does and why it exists.";

// Reduces a hover to its Markdown, or to nullopt when there is none, so that results compare
// directly with the tables. The defaults describe a source document in a workspace without
// packages; tests that need labels or modules pass their own state and path.
std::optional<std::string> hover_text(std::string_view text, std::uint32_t line,
                                      std::uint32_t character,
                                      const WorkspaceState& state = WorkspaceState{},
                                      const fs::path& path = "/w/.qel/source/a.py.md") {
    std::optional<Hover> hover = provide_hover(text, line, character, path, state);
    if (!hover) {
        return std::nullopt;
    }
    return hover->markdown;
}

TEST(Hover, HeadingLines) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t line;
        std::optional<std::string> expected;
    };
    // Level-two headings are looked up by title, exactly and case-sensitively once the blanks
    // around it and a trailing carriage return are gone. Level five accepts a free name and
    // repeats it in backticks, while levels three and four give nothing even for a known title
    // such as "Purpose".
    const Case cases[] = {
        {"purpose", "## Purpose", 0, purpose_text},
        {"japanese alias of purpose", "## 目的", 0, purpose_text},
        {"title is trimmed", "##   Purpose \t", 0, purpose_text},
        {"crlf line", "x\r\n## Purpose\r\n", 1, purpose_text},
        {"title is case-sensitive", "## purpose", 0, std::nullopt},
        {"heading must start the line", " ## Purpose", 0, std::nullopt},
        {"no punctuation after the title", "## Purpose:", 0, std::nullopt},
        {"every alias the checks recognise", "## Overview", 0, purpose_text},
        {"japanese purpose alias", "## 概要", 0, purpose_text},
        {"contract", "## 契約", 0,
         "**Contract**: Public API contract and invariants.\n\nDefine the guarantees this module "
         "provides."},
        {"exports alias", "## Exposes", 0,
         "**Exports**: Public exports.\n\nDefines the module's public surface and shared "
         "definitions."},
        {"japanese exports alias", "## 公開面", 0,
         "**Exports**: Public exports.\n\nDefines the module's public surface and shared "
         "definitions."},
        {"imports", "## 依存", 0,
         "**Imports**: Dependency metadata.\n\nRecord imports outside code blocks using From, "
         "Target, Symbols, Via, Summary, and Reference columns."},
        {"source", "## 実装", 0,
         "**Source**: Implementation section.\n\nContains code blocks with the main "
         "implementation."},
        {"cases", "## ケース", 0,
         "**Cases**: Use cases and examples.\n\nDescribe how this module is used."},
        {"test", "## Test", 0, "**Test**: Test section.\n\nContains code blocks with test code."},
        {"exports alias API", "## API", 0,
         "**Exports**: Public exports.\n\nDefines the module's public surface and shared "
         "definitions."},
        {"imports alias Uses", "## Uses", 0,
         "**Imports**: Dependency metadata.\n\nRecord imports outside code blocks using From, "
         "Target, Symbols, Via, Summary, and Reference columns."},
        {"implementation in a source document", "## Implementation", 0,
         "**Source**: Implementation section.\n\nContains code blocks with the main "
         "implementation."},
        {"covers", "## Covers", 0,
         "**Covers**: Covered source modules.\n\nList the modules this test document verifies, "
         "one link per line."},
        {"japanese covers alias", "## 対象", 0,
         "**Covers**: Covered source modules.\n\nList the modules this test document verifies, "
         "one link per line."},
        {"architecture", "## Architecture", 0,
         "**Architecture**: Document hierarchy and organization.\n\nDescribe how the documents "
         "of this directory or package fit together."},
        {"rules", "## Rules", 0,
         "**Rules**: Authoring rules and linkage boundaries.\n\nState the rules the documents "
         "of this directory or package follow."},
        {"not a section title", "## Notes", 0, std::nullopt},
        {"shared definition", "##### parse", 0,
         "**Shared definition**: `parse`\n\nH5 sections document reusable exported symbols "
         "referenced by `Exports`, `Imports`, and tests."},
        {"shared definition name is trimmed", "#####   parse  ", 0,
         "**Shared definition**: `parse`\n\nH5 sections document reusable exported symbols "
         "referenced by `Exports`, `Imports`, and tests."},
        {"h3 heading", "### Package Summary", 0, std::nullopt},
        {"h4 heading", "#### Purpose", 0, std::nullopt},
        {"plain text", "Purpose", 0, std::nullopt},
        {"line past the end", "## Purpose\n", 1, std::nullopt},
        {"empty text", "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The column is 3 throughout, just after "## ". For the empty text that is already past
        // the end, which must give no hover rather than fail.
        EXPECT_EQ(hover_text(c.text, c.line, 3), c.expected) << c.name;
    }
}

// A title means what the checks read it as: "Implementation" is the test code of a test
// document, and a package's own label names its section.
TEST(Hover, HeadingLinesFollowTheDocumentKindAndLabels) {
    // The override is set on the package, not globally, so it can apply to documents under that
    // package's root and nowhere else.
    TempDir dir;
    PackageState package;
    package.package.root = dir.path();
    package.package.config.label_overrides["purpose"] = "Zweck";
    WorkspaceState state;
    state.packages.push_back(package);
    // Neither document is written to disk. The text is passed in, and the path alone tells whether
    // it is a test or a source document.
    const fs::path test_doc = dir.path() / ".qel/test/t.py.md";
    const fs::path source_doc = dir.path() / ".qel/source/s.py.md";
    const std::string test_text = "**Test**: Test section.\n\nContains code blocks with test code.";
    // The same two titles give the Source text in the table above, where the default path lies
    // under the source root.
    EXPECT_EQ(hover_text("## Implementation", 0, 3, state, test_doc), test_text);
    EXPECT_EQ(hover_text("## 実装", 0, 3, state, test_doc), test_text);
    EXPECT_EQ(hover_text("## Zweck", 0, 3, state, source_doc), purpose_text);
    // Falls back to the default state, which has no packages and so does not know the label.
    EXPECT_EQ(hover_text("## Zweck", 0, 3), std::nullopt) << "outside the package";
}

// A package whose source Markdown root holds module documents.
class HoverPackage {
public:
    // The members are declared below but are already constructed when this body runs, so the root
    // can be taken from the directory here.
    HoverPackage() {
        PackageState package;
        package.package.root = dir.path();
        state.packages.push_back(package);
    }

    // Has to name the same directory that write puts files in, since the lookup tests pass it as
    // the root to search.
    fs::path source_root() const { return dir.path() / ".qel/source"; }
    // The relative name may contain directories, as in "pkg/util.py.md".
    void write(const std::string& relative, const std::string& text) const {
        dir.write(fs::path(".qel/source") / relative, text);
    }

    // Public so that a test can also place files outside the source root and hand the state to
    // provide_hover.
    TempDir dir;
    WorkspaceState state;
};

TEST(Hover, ModulePurposeLookup) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // under the source root
        std::string word;
        // Tried in order after the word: "pkg/util" with ".py.md" and ".md" means pkg/util.py.md
        // first, then pkg/util.md.
        std::vector<std::string> suffixes;
        LabelOverrides overrides;
        // The title line is the file name without its final ".md", so pkg/util.py.md shows as
        // "util.py" and util.md as "util".
        std::optional<std::string> expected;
    };
    // The section ends at the next heading, and the blank lines around its body are dropped, which
    // leaves "Parses input.".
    const std::string purpose = "# util\n\n## Purpose\n\nParses input.\n\n## Source\n";
    // The search stops at the first file that exists, so a util.py.md without a purpose hides a
    // util.md that has one. A directory called util.md does not count as a file, and an empty
    // suffix list leaves nothing to try.
    const Case cases[] = {
        {"module with a purpose",
         {{"pkg/util.py.md", purpose}},
         "pkg/util",
         {".py.md", ".md"},
         {},
         "### util.py\n\nParses input."},
        {"later suffix when the first names no file",
         {{"pkg/util.md", purpose}},
         "pkg/util",
         {".py.md", ".md"},
         {},
         "### util\n\nParses input."},
        {"the first existing file decides, even without a purpose",
         {{"pkg/util.py.md", "## Source\n"}, {"pkg/util.md", purpose}},
         "pkg/util",
         {".py.md", ".md"},
         {},
         std::nullopt},
        {"purpose under an overridden title",
         {{"util.py.md", "## Zweck\n\nParses input.\n"}},
         "util",
         {".py.md"},
         {{"purpose", "Zweck"}},
         "### util.py\n\nParses input."},
        {"multi-line purpose keeps its inner lines",
         {{"util.py.md", "## Purpose\n\nLine one.\n\nLine two.\n\n\n## Contract\n"}},
         "util",
         {".py.md"},
         {},
         "### util.py\n\nLine one.\n\nLine two."},
        {"no purpose section",
         {{"util.py.md", "## Contract\n\nx\n"}},
         "util",
         {".py.md"},
         {},
         std::nullopt},
        {"no such module", {}, "util", {".py.md", ".md"}, {}, std::nullopt},
        {"no suffixes", {{"util.md", purpose}}, "util", {}, {}, std::nullopt},
        {"a directory is no module",
         {{"util.md/inner.md", purpose}},
         "util",
         {".md"},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new package for each case keeps the files of one from answering the lookup of another.
        HoverPackage p;
        for (const auto& [relative, text] : c.files) {
            p.write(relative, text);
        }
        std::optional<Hover> hover =
            module_purpose_hover(c.word, p.source_root(), c.suffixes, c.overrides);
        // Comparing optionals keeps "no hover" apart from a hover with empty text.
        EXPECT_EQ(hover ? std::optional(hover->markdown) : std::nullopt, c.expected) << c.name;
    }
}

TEST(Hover, ModuleNamesStayInsideTheSourceRoot) {
    HoverPackage p;
    // This file lies two levels above .qel/source, exactly where "../../secret" plus ".md" leads.
    // It exists and has a purpose, so the missing hover comes from its location and not from a
    // failed lookup.
    p.dir.write("secret.md", "## Purpose\n\nNot a module.\n");
    p.write("a/mod.md", "## Purpose\n\nA module.\n");
    const std::vector<std::string> suffixes = {".md"};
    EXPECT_FALSE(module_purpose_hover("../../secret", p.source_root(), suffixes, {}));
    // An absolute name needs its own check: joining one to a std::filesystem path discards the
    // left side, so the source root would drop out of the result.
    EXPECT_FALSE(
        module_purpose_hover((p.dir.path() / "secret").string(), p.source_root(), suffixes, {}));
    // Climbing back down inside the root is still a module of the package.
    std::optional<Hover> inside = module_purpose_hover("a/../a/mod", p.source_root(), suffixes, {});
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->markdown, "### mod\n\nA module.");
}

TEST(Hover, TableRowsWithoutAModuleGiveNothing) {
    HoverPackage p;
    p.write("util.md", "## Purpose\n\nParses input.\n");
    // Column 0 is the bar, 2 the backtick and 3 to 6 the name, so column 4 is inside "util".
    const std::string row = "| `util` | x |";
    // Outside every package there is no source root to look in.
    EXPECT_EQ(hover_text(row, 0, 4, p.state, "/elsewhere/a.md"), std::nullopt);
    // On a cell border there is no word.
    EXPECT_EQ(hover_text(row, 0, 0, p.state, p.source_root() / "a.md"), std::nullopt);
    // A cursor past the end of the line.
    EXPECT_EQ(hover_text(row, 0, 99, p.state, p.source_root() / "a.md"), std::nullopt);
}

// A package with a "python" language (Markdown suffix "py") and a module document.
class PythonPackage {
public:
    // Writes the descriptor and the module document before registering the package. The "py"
    // suffix is what lets the bare name `pkg/util` in a table lead to pkg/util.py.md.
    PythonPackage() {
        dir.write(".qel/descriptors/languages/python.toml",
                  qel::testing::descriptor_toml({.id = "python", .match_suffixes = {"py"}}));
        dir.write("qel.config.toml", "");
        dir.write(".qel/source/pkg/util.py.md",
                  "# util\n\n## Purpose\n\nParses input.\n\n## Source\n\n```python\nx = 1\n```\n");
        PackageState package;
        package.package.root = dir.path();
        state.packages.push_back(package);
    }

    // The document being hovered over. It is never written: its text is passed in, and its path
    // serves to find the package.
    fs::path doc() const { return dir.path() / ".qel/source/app.py.md"; }

    TempDir dir;
    WorkspaceState state;
};

TEST(Hover, TableRowNamesAModuleOfThePackage) {
    PythonPackage p;
    const std::string text = "## Imports\n\n| From | Target |\n| --- | --- |\n| `pkg/util` | x |\n";
    struct Case {
        const char* name;
        std::uint32_t character;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"inside the name", 5, "### util.py\n\nParses input."},
        {"at the start of the name", 3, "### util.py\n\nParses input."},
        {"on the backtick before it", 2, std::nullopt},
        {"on a word naming no module", 15, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hover_text(text, 4, c.character, p.state, p.doc()), c.expected) << c.name;
    }
}

// The handler, driven in memory.
class HoverServer : public qel::testing::InMemoryServer {
public:
    // Puts the document straight into the server's state, keyed by URI, without a didOpen message.
    // The path is given separately so that a document without a file can be opened with an empty
    // one.
    void open(const std::string& uri, const fs::path& path, const std::string& text) {
        OpenFile file;
        file.uri = uri;
        file.path = path;
        file.text = text;
        server.shared_state()->state.open_files[uri] = file;
    }

    // Sends the position as a client would, with the column in UTF-16 units. Having nothing to
    // show is a null result and not an error, which is why the error is checked on each call.
    rpc::Json hover(const std::string& uri, std::uint32_t line, std::uint32_t character) {
        rpc::Json params = {{"textDocument", {{"uri", uri}}},
                            {"position", {{"line", line}, {"character", character}}}};
        rpc::Reply reply = handle_hover(server, params);
        EXPECT_FALSE(reply.error);
        return reply.result;
    }
};

TEST(HoverHandler, AnswersOpenFileDocumentsOnly) {
    TempDir dir;
    fs::path on_disk = dir.write("a.md", "## Purpose\n");
    HoverServer s;
    // The heading would give a hover in a file document, so the null below is due to the empty
    // path.
    s.open("untitled:Untitled-1", "", "## Purpose\n");
    s.open("file:///w/b.md", "/w/b.md", "text\n## Purpose\n");

    // Never opened, even though the file exists.
    EXPECT_EQ(s.hover(*rpc::path_to_uri(on_disk), 0, 3), rpc::Json(nullptr));
    EXPECT_EQ(s.hover("untitled:Untitled-1", 0, 3), rpc::Json(nullptr));
    EXPECT_EQ(s.hover("file:///w/b.md", 0, 1), rpc::Json(nullptr));
    rpc::Json expected = {{"contents", {{"kind", "markdown"}, {"value", purpose_text}}}};
    EXPECT_EQ(s.hover("file:///w/b.md", 1, 4), expected);
}

TEST(HoverHandler, ColumnsAfterJapaneseTextAreConverted) {
    PythonPackage p;
    HoverServer s;
    // The server needs the package's root to find the module; the files themselves stay in the
    // directory owned by `p`, which has to remain for the calls below.
    s.server.shared_state()->state.packages = p.state.packages;
    // "日本語" is three UTF-16 units but nine bytes: the name starts at UTF-16 column 9.
    const std::string text = "## Imports\n\n| 日本語 | `pkg/util` |\n";
    std::string uri = *rpc::path_to_uri(p.doc());
    s.open(uri, p.doc(), text);
    rpc::Json expected = {
        {"contents", {{"kind", "markdown"}, {"value", "### util.py\n\nParses input."}}}};
    // Columns 9 and 16 are the first and last letters of the name, at bytes 15 and 22. Used as a
    // byte offset without conversion, 9 would land inside "語", which takes bytes 8 to 10.
    EXPECT_EQ(s.hover(uri, 2, 9), expected);
    EXPECT_EQ(s.hover(uri, 2, 16), expected);
    // Inside the Japanese cell there is no word.
    EXPECT_EQ(s.hover(uri, 2, 3), rpc::Json(nullptr));
}

} // namespace
} // namespace qel::lsp
