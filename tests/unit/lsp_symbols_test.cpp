/*
 * Checks the document outline and the workspace symbol search, first as plain functions and then
 * through the server's handlers. The functions work on a text or a hand-built WorkspaceState, and
 * their results are folded into one-line strings for comparison. The handler tests put the same
 * kind of state into an in-memory server and compare whole JSON replies, which shows what the
 * handlers add: the document's real URI, the client's column units and a lower-cased query. The
 * lower-casing itself has a table of its own.
 */
#include "core/text_lower_case.hpp"
#include "lsp/features/symbols.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/in_memory_server.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

namespace stdfs = std::filesystem;

// Folds a symbol into "name kind line:column-line:column in container", leaving out the last part
// when there is no container. A kind other than the three tested for is shown as "module", so an
// unexpected kind would also read that way.
std::string describe(const SymbolInformation& s) {
    const Range& r = s.location.range;
    std::string kind = s.kind == SymbolKind::Namespace  ? "namespace"
                       : s.kind == SymbolKind::Field    ? "field"
                       : s.kind == SymbolKind::Function ? "function"
                                                        : "module";
    return s.name + " " + kind + " " + std::to_string(r.start.line) + ":" +
           std::to_string(r.start.character) + "-" + std::to_string(r.end.line) + ":" +
           std::to_string(r.end.character) + (s.container_name ? " in " + *s.container_name : "");
}

std::vector<std::string> describe_all(const std::vector<SymbolInformation>& symbols) {
    std::vector<std::string> out;
    for (const SymbolInformation& s : symbols) {
        out.push_back(describe(s));
    }
    return out;
}

TEST(DocumentOutline, HeadingsBecomeTheOutline) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Only H2, H3 and H5 at the start of a line, with a space and a title, give symbols. The name
    // is trimmed but the range is not: "### Detail " ends at column 11, trailing space included,
    // while a carriage return is left out. Columns are bytes here: the Japanese title is 3 + 2 * 3
    // = 9. Fences are not recognised, so a heading inside one counts.
    const Case cases[] = {
        {"H2", "## Purpose", {"Purpose namespace 0:0-0:10"}},
        {"H3", "\n### Detail ", {"Detail field 1:0-1:11"}},
        {"H5", "##### parse", {"parse function 0:0-0:11 in shared definitions"}},
        {"H5 without a space", "#####parse", {}},
        {"only spaces after the marker", "##    \n### \n#####   ", {}},
        {"H1, H4 and indented headings", "# Title\n#### Four\n  ## Indented", {}},
        {"headings inside fences count", "```\n## In Fence\n```", {"In Fence namespace 1:0-1:11"}},
        {"Japanese title, byte range", "## 概要", {"概要 namespace 0:0-0:9"}},
        {"CRLF line endings",
         "## A\r\n##### b\r",
         {"A namespace 0:0-0:4", "b function 1:0-1:7 in shared definitions"}},
        {"short lines", "#\n##\n", {}},
        {"line order",
         "## Exports\n\n##### parse\n### Note\n",
         {"Exports namespace 0:0-0:10", "parse function 2:0-2:11 in shared definitions",
          "Note field 3:0-3:8"}},
    };
    for (const Case& c : cases) {
        std::vector<SymbolInformation> symbols = document_symbols(c.text);
        EXPECT_EQ(describe_all(symbols), c.expected) << c.name;
        for (const SymbolInformation& s : symbols) {
            // The function gets a text and no path, so it fills in a bare URI; the handler test
            // below expects the real one.
            EXPECT_EQ(s.location.uri, "file:///") << c.name;
        }
    }
}

// Modules are stored under both a slash and a dotted id, as two keys for one document, to test
// that a search reports them once. Both packages have pkg/util, alpha's root ends in a slash,
// which must not leave its container name empty, and the module broken lists a relative path
// first, which cannot become a file URI.
WorkspaceState two_packages() {
    WorkspaceState state;
    PackageState a;
    a.package.root = "/w/alpha/";
    a.index.modules["pkg/util"] = {"/w/alpha/.qel/source/pkg/util.py.md"};
    a.index.modules["pkg.util"] = {"/w/alpha/.qel/source/pkg/util.py.md"};
    a.index.modules["Ωmega"] = {"/w/alpha/.qel/source/Ωmega.md"};
    a.index.modules["\u212Aelvin"] = {"/w/alpha/.qel/source/kelvin.md"};
    a.index.modules["broken"] = {"relative/broken.md", "/w/alpha/.qel/source/broken.md"};
    a.index.symbols[{"pkg/util", "parse"}] = {"/w/alpha/.qel/source/pkg/util.py.md"};
    a.index.symbols[{"pkg/util", "RunAll"}] = {"/w/alpha/.qel/source/pkg/util.py.md"};
    a.index.symbols[{"other", "Utility"}] = {"/w/alpha/.qel/source/other.md"};
    PackageState b;
    b.package.root = "/w/beta";
    b.index.modules["pkg/util"] = {"/w/beta/.qel/source/pkg/util.py.md"};
    b.index.modules["pkg.util"] = {"/w/beta/.qel/source/pkg/util.py.md"};
    b.index.modules["beta/only"] = {"/w/beta/.qel/source/beta/only.md"};
    b.index.modules["beta.only"] = {"/w/beta/.qel/source/beta/only.md"};
    b.index.symbols[{"pkg/util", "parse"}] = {"/w/beta/.qel/source/pkg/util.py.md"};
    state.packages = {a, b};
    return state;
}

TEST(WorkspaceSymbols, QueryFiltersAndNamesAreReportedOnce) {
    WorkspaceState state = two_packages();
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // Modules come before symbols, and a symbol matches through its own name or its module's:
    // "util" finds other#Utility by the first and pkg.util#parse by the second. RunAll precedes
    // parse because capitals sort first.
    const Case cases[] = {
        // Each module once, under the id links use, and each symbol as a link to it. The same
        // module in the second package is left out; the first package names it.
        {"util",
         {"pkg.util module 0:0-0:0 in alpha", "other#Utility function 0:0-0:0 in alpha",
          "pkg.util#RunAll function 0:0-0:0 in alpha", "pkg.util#parse function 0:0-0:0 in alpha"}},
        {"runall", {"pkg.util#RunAll function 0:0-0:0 in alpha"}},
        {"ωmega", {"Ωmega module 0:0-0:0 in alpha"}},
        {"mega", {"Ωmega module 0:0-0:0 in alpha"}},
        // The Kelvin sign lowers to an ASCII "k".
        {"kel", {"\u212Aelvin module 0:0-0:0 in alpha"}},
        // A symbol is found by its module's name too.
        {"othe", {"other#Utility function 0:0-0:0 in alpha"}},
        {"only", {"beta.only module 0:0-0:0 in beta"}},
        // A document without a file URI is passed over for the next one.
        {"broken", {"broken module 0:0-0:0 in alpha"}},
        {"nothing", {}},
    };
    // The queries are already in lower case, as the function expects; the handler test at the end
    // covers a query in capitals.
    for (const Case& c : cases) {
        EXPECT_EQ(describe_all(workspace_symbols(c.query, state)), c.expected) << c.query;
    }
    std::vector<SymbolInformation> all = workspace_symbols("", state);
    // Alpha gives four modules and three symbols. Beta adds only beta.only, because its pkg.util
    // and parse are already named by alpha: 4 + 3 + 1 = 8. The empty query matches everything.
    EXPECT_EQ(all.size(), 8u);
    for (const SymbolInformation& s : all) {
        EXPECT_TRUE(s.location.uri.starts_with("file:///w/")) << s.location.uri;
    }
}

TEST(UnicodeLower, FullMappings) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"UTIL", "util"},
        {"ÀÉÎ Ÿ", "àéî ÿ"},
        {"ΣΑΒ", "σαβ"},
        {"ДОМ", "дом"},
        {"İ", "i\xCC\x87"},
        {"Straße", "straße"},
        {"ＡＢ", "ａｂ"},
        {"𐐀", "𐐨"},
        {"日本語", "日本語"},
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},
        {"\xC3", "\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
    }
}

// Initializes the server with an empty object, so no position encoding is negotiated and the
// protocol's default, UTF-16, applies.
class ServerFixture : public qel::testing::InMemoryServer {
public:
    ServerFixture() { server.initialize(rpc::Json::object()); }
};

TEST(SymbolHandlers, DocumentSymbolsPointIntoTheDocumentInTheClientsColumns) {
    ServerFixture f;
    std::string uri = "file:///w/doc.md";
    f.server.shared_state()->state.open_files[uri] =
        OpenFile{uri, "/w/doc.md", "## 概要\n##### parse\n", std::nullopt, 1, 1};
    rpc::Reply reply = handle_document_symbol(f.server, {{"textDocument", {{"uri", uri}}}});
    // The first heading ends at 5, not at 9 as in the outline table: the three ASCII characters
    // and the two Japanese ones each take one UTF-16 unit. Kinds 3 and 12 are the protocol's
    // numbers for namespace and function.
    rpc::Json expected = rpc::Json::parse(R"([
        {"name": "概要", "kind": 3, "location": {"uri": "file:///w/doc.md", "range":
            {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 5}}}},
        {"name": "parse", "kind": 12, "location": {"uri": "file:///w/doc.md", "range":
            {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 11}}},
         "containerName": "shared definitions"}])");
    EXPECT_EQ(reply.result, expected);
    // A document that is not open gets null, unlike a workspace search without matches, which
    // gives an empty array.
    EXPECT_TRUE(handle_document_symbol(f.server, {{"textDocument", {{"uri", "file:///w/x.md"}}}})
                    .result.is_null());
}

TEST(SymbolHandlers, WorkspaceQueryIsLowerCasedAndNeverNull) {
    ServerFixture f;
    f.server.shared_state()->state = two_packages();
    // The handler lowers the query to "runall" before searching, yet the reply keeps the symbol's
    // own spelling, RunAll.
    rpc::Reply reply = handle_workspace_symbol(f.server, {{"query", "RUNALL"}});
    rpc::Json expected = rpc::Json::parse(R"([
        {"name": "pkg.util#RunAll", "kind": 12, "location": {
            "uri": "file:///w/alpha/.qel/source/pkg/util.py.md", "range":
            {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}},
         "containerName": "alpha"}])");
    EXPECT_EQ(reply.result, expected);
    rpc::Reply none = handle_workspace_symbol(f.server, {{"query", "NOTHING"}});
    EXPECT_EQ(none.result, rpc::Json::array());
}

} // namespace
} // namespace qel::lsp
