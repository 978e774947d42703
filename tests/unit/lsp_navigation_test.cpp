/*
 * Checks go-to-definition, find-references, the link-target helpers beneath them and the request
 * handlers above them against a small package whose index is filled by hand. Workspace writes the
 * documents and their index entries, and state() wraps both packages in the WorkspaceState that
 * the functions take. Most results pass through describe(), which turns locations into short
 * strings, so expectations can be read as "file line:column-line:column". Direct calls count
 * columns in bytes. The handler tests put the same state into an in-memory server and count in
 * UTF-16 units, so they also cover the conversion in both directions.
 */
#include "lsp/features/link_targets.hpp"
#include "lsp/features/navigation.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/workspace/file_texts.hpp"
#include "rpc/uri.hpp"
#include "support/in_memory_server.hpp"
#include "support/link_package_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::lsp {
namespace {

namespace stdfs = std::filesystem;
using testing::LinkPackageFixture;
using testing::TempDir;

// Line numbers matter: the expectations below point at them.
constexpr const char* util_text = "# pkg/util\n"               // 0
                                  "\n"                         // 1
                                  "## Exports\n"               // 2
                                  "\n"                         // 3
                                  "##### parse\n"              // 4
                                  "\n"                         // 5
                                  "Parses.\n"                  // 6
                                  "\n"                         // 7
                                  "##### Parse Input\n"        // 8
                                  "\n"                         // 9
                                  "Part of pkg.util `here`\n"; // 10

// "Parse Input" is a level-three heading here and lib is indexed without exports. That separates
// finding a heading through a link's label from finding a documented symbol through an anchor.
constexpr const char* lib_text = "# lib\n"
                                 "## Helpers\n"
                                 "### Parse Input\n";

// A second document with a `parse` heading, so that the bare name in a table cell has two
// definitions while pkg.util#parse still has one.
constexpr const char* helpers_text = "# pkg/helpers\n"
                                     "\n"
                                     "##### parse\n";

constexpr const char* main_text = "# main\n"                       // 0
                                  "See [[pkg/util]] here.\n"       // 1
                                  "Use [[pkg.util#parse]] too.\n"  // 2
                                  "[util](pkg/util.py.md#parse)\n" // 3
                                  "| pkg/util | parse |\n"         // 4
                                  "```md\n"                        // 5
                                  "[[pkg/util]]\n"                 // 6
                                  "```\n"                          // 7
                                  "[[pkg/util#Parse Input]]\n"     // 8
                                  "plain mention of pkg/util\n";   // 9

// This document lives in sub/, so "../pkg/util.py.md" reaches util only when it is resolved from
// the document's own directory. The row names the module together with a symbol other than
// `parse`.
constexpr const char* other_text = "[up](../pkg/util.py.md)\n"
                                   "| pkg.util | Parse Input |\n";

// A package with hand-built index entries for its documents, plus a second package that
// exports a symbol the first one does not know.
class Workspace {
public:
    // "ghost" is listed as an export of util although util_text has no such name, which gives a
    // symbol that the index knows and the document does not. other.md lies outside the source root
    // and plain.md inside it, and neither gets an index entry.
    Workspace() {
        util = add("pkg/util.py.md", util_text, "pkg/util", {"parse", "Parse Input", "ghost"});
        lib = add("lib.py.md", lib_text, "lib", {});
        helpers = add("pkg/helpers.py.md", helpers_text, "pkg/helpers", {"parse"});
        main = add("main.py.md", main_text, "main", {});
        other = add("sub/other.py.md", other_text, "sub/other", {});
        pkg.write(".qel/other.md", "# other\n");
        pkg.write(".qel/source/plain.md", "no headings here\n");

        // The second package has its own directory and its own index, so a link from the first one
        // to ext.mod has to cross a package border.
        ext_doc = ext.write("mod.py.md", "# ext/mod\n\n##### run\n");
        ext_index.modules["ext/mod"].push_back(ext_doc);
        ext_index.symbols[{"ext/mod", "run"}].push_back(ext_doc);
    }

    // Builds a new state on each call, so a test can open buffers or clear them without affecting
    // another state. The package under test comes first.
    WorkspaceState state() {
        WorkspaceState s;
        s.packages.push_back({pkg.package(), index, 0});
        Package ext_package;
        ext_package.root = ext.path();
        s.packages.push_back({ext_package, ext_index, 0});
        return s;
    }

    // With an empty argument this gives the source root itself, which StructuredTargets uses as
    // the root of its targets.
    stdfs::path source(const stdfs::path& relative) const {
        return pkg.root() / ".qel/source" / relative;
    }

    LinkPackageFixture pkg;
    TempDir ext;
    WorkspaceIndex index;
    WorkspaceIndex ext_index;
    // The first five are the paths under which the documents are indexed. Tests pass them on as
    // the current document or as the path of an open buffer.
    stdfs::path util, lib, helpers, main, other, ext_doc;

private:
    // Writes one document and enters it in the index the way the lookups need it: by path, by
    // module name, by dotted id and by exported symbol. Returns the path that serves as its key.
    stdfs::path add(const stdfs::path& root_path, const char* text, const std::string& module,
                    const std::vector<std::string>& exports) {
        ImplDoc doc = pkg.doc(root_path, text);
        std::string id = module;
        std::replace(id.begin(), id.end(), '/', '.');
        index.docs[doc.path] = std::make_shared<const ImplDoc>(doc);
        index.modules[module].push_back(doc.path);
        // A top-level name such as "lib" has no slash, so name and id are equal. Without this test
        // its document would be listed twice under one key, as if two documents shared the name.
        if (id != module) {
            index.modules[id].push_back(doc.path);
        }
        // `symbols` needs the module and the name, while `exposes` is keyed by the name alone and
        // so collects documents across modules. "parse" gets util first and helpers second, the
        // order the table-cell tests expect.
        for (const std::string& name : exports) {
            index.symbols[{module, name}].push_back(doc.path);
            index.exposes[name].push_back(doc.path);
        }
        return doc.path;
    }
};

// Gives, for example, "util.py.md 4:0-4:11". Only the file name is shown, so expectations do not
// depend on where the temporary directory is.
std::string describe(const Location& l) {
    const Range& r = l.range;
    return path_lossy(rpc::uri_to_path(l.uri).value_or("").filename()) + " " +
           std::to_string(r.start.line) + ":" + std::to_string(r.start.character) + "-" +
           std::to_string(r.end.line) + ":" + std::to_string(r.end.character);
}

// No definition gives "", one location stands bare, and a list goes in brackets even if it has a
// single entry. A test can therefore tell a lone location from a list of one.
std::string describe(const std::optional<Definition>& d) {
    if (!d) {
        return "";
    }
    if (const Location* single = std::get_if<Location>(&*d)) {
        return describe(*single);
    }
    std::string out = "[";
    for (const Location& l : std::get<std::vector<Location>>(*d)) {
        // `out` already holds the "[", so its size is 1 for the first entry, which gets no
        // separator.
        out += (out.size() > 1 ? "; " : "") + describe(l);
    }
    return out + "]";
}

// Goes through the Definition overload to share the list format. No answer gives "" and an empty
// list gives "[]", so tests that expect "" demand that there is no answer at all.
std::string describe(const std::optional<std::vector<Location>>& refs) {
    if (!refs) {
        return "";
    }
    return describe(std::optional<Definition>(*refs));
}

// The cursor is given as a piece of text plus an offset, so a row stays correct when the text
// before that piece changes.
struct DefinitionCase {
    const char* name;
    std::string line;
    std::string cursor_at; // the cursor sits `offset` bytes after the first occurrence
    std::size_t offset;
    std::string expected; // "" for none
};

// Runs the rows against one workspace. The line of a row is the whole text of the document, and
// its path is that of main.py.md at the top of the source root, so relative targets start there.
void check_definitions(const std::vector<DefinitionCase>& cases) {
    Workspace w;
    WorkspaceState state = w.state();
    for (const DefinitionCase& c : cases) {
        std::size_t at = c.line.find(c.cursor_at);
        // A row whose cursor text is not in its line would give a meaningless column. The
        // assertion leaves this function at that row, so the rows after it do not run.
        ASSERT_NE(at, std::string::npos) << c.name;
        auto column = static_cast<std::uint32_t>(at + c.offset);
        EXPECT_EQ(describe(goto_definition(c.line, 0, column, w.main, state)), c.expected)
            << c.name;
    }
}

// Within a package, a link leads where the link checks resolve it, and nowhere when they report
// it (the slash form, an undocumented symbol, a module of another package).
TEST(GotoDefinition, WikiLinks) {
    // In this line the brackets are at columns 4 and 5, the name starts at 6 and "]]" fills 31 and
    // 32. The cursor counts as inside from 6 to 33, just after the closing brackets; at 5 and 34
    // it is outside.
    const std::string see = "see [[pkg.util#parse|the parser]] now";
    // Expected ranges cover the whole target line in bytes: 11 for "##### parse", 17 for "#####
    // Parse Input", 23 for the prose line with `here`. The Japanese rows check byte counting: "説明は
    // " takes 10 bytes, and a cursor inside its first character has to be harmless and find
    // nothing.
    check_definitions({
        {"symbol, cursor in the module", see, "pkg.util", 0, "util.py.md 4:0-4:11"},
        {"cursor right after the brackets", see, "[[", 2, "util.py.md 4:0-4:11"},
        {"cursor in the alias", see, "the parser", 3, "util.py.md 4:0-4:11"},
        {"cursor just after ]]", see, "]] now", 2, "util.py.md 4:0-4:11"},
        {"cursor beyond ]]", see, "]] now", 3, ""},
        {"cursor before the second [", see, "[[", 1, ""},
        {"module alone lands on line 0", "[[pkg.util]]", "pkg", 0, "util.py.md 0:0-0:0"},
        {"the slash form is reported", "[[pkg/util]]", "pkg", 0, ""},
        {"symbol of the slash form", "[[pkg/util#parse]]", "pkg", 0, ""},
        {"symbol found by its slug", "[[pkg.util#parse-input]]", "parse", 0, "util.py.md 8:0-8:17"},
        {"symbol as its heading", "[[pkg.util#Parse Input]]", "Parse", 0, "util.py.md 8:0-8:17"},
        {"symbol documented in prose lands on its line", "[[pkg.util#here]]", "here", 0,
         "util.py.md 10:0-10:23"},
        {"indexed symbol the document does not document", "[[pkg.util#ghost]]", "ghost", 0, ""},
        {"symbol nobody exports", "[[pkg.util#nothing]]", "nothing", 0, ""},
        {"unknown module", "[[nowhere]]", "nowhere", 0, ""},
        {"symbol of another package", "[[ext.mod#run]]", "ext", 0, ""},
        {"empty symbol is the module", "[[pkg.util#]]", "pkg", 0, "util.py.md 0:0-0:0"},
        {"unclosed link", "[[pkg.util#parse", "pkg", 0, ""},
        {"Japanese text before the cursor", "説明は [[pkg.util#parse]] を参照", "util", 1,
         "util.py.md 4:0-4:11"},
        {"Japanese text before the link, cursor after it", "説明は [[pkg.util#parse]] を参照",
         "を参照", 3, ""},
        {"column inside a multi-byte character", "説明は [[pkg.util#parse]]", "説", 1, ""},
    });
}

// A Markdown link to a document is checked like a module link: an anchor is a symbol the
// document has to document. A link to a file that is no document only has to exist, inside the
// package.
TEST(GotoDefinition, MarkdownLinks) {
    check_definitions({
        {"label slug finds a heading of any level", "[Parse Input](lib.py.md)", "Parse", 0,
         "lib.py.md 2:0-2:15"},
        {"anchor of a heading that is no documented symbol", "[x](lib.py.md#helpers)", "x", 0, ""},
        {"anchor naming a symbol", "[x](pkg/util.py.md#parse-input)", "x", 0,
         "util.py.md 8:0-8:17"},
        {"a Markdown file that is no module", "[Nothing](plain.md)", "Nothing", 0, ""},
        {"unknown anchor", "[x](lib.py.md#missing)", "x", 0, ""},
        {"cursor on the opening bracket", "[x](pkg/util.py.md#parse) tail", "[x]", 0,
         "util.py.md 4:0-4:11"},
        {"cursor just after the closing parenthesis", "[x](pkg/util.py.md#parse) tail", ") tail", 1,
         "util.py.md 4:0-4:11"},
        {"cursor after the link", "[x](pkg/util.py.md#parse) tail", "tail", 1, ""},
        {"second link of the line", "[a](plain.md) and [b](pkg/util.py.md#parse)", "[b]", 1,
         "util.py.md 4:0-4:11"},
        {"path into a subdirectory", "[p](pkg/util.py.md#parse)", "p", 0, "util.py.md 4:0-4:11"},
        {"a module by its id", "[p](pkg.util#parse)", "p", 0, "util.py.md 4:0-4:11"},
        {"climbing out to a file of the package", "[design](../other.md)", "design", 0,
         "other.md 0:0-0:0"},
        {"image", "![diagram](lib.py.md)", "diagram", 0, ""},
        {"absolute path", "[x](/etc/hostname)", "x", 0, ""},
        {"backslash", "[x](pkg\\util.py.md)", "x", 0, ""},
        {"missing file", "[x](missing.md)", "x", 0, ""},
        {"fragment only", "[x](#helpers)", "x", 0, ""},
        {"Japanese label", "見る: [解析](pkg/util.py.md#parse)", "解析", 0, "util.py.md 4:0-4:11"},
    });
}

// A cell is looked up by its whole trimmed text: as a link if it holds one, otherwise as an
// exported name. Backticks are not removed, so "`parse`" matches no export. For "| parse | x |" a
// cursor on the middle bar at column 8 still belongs to "parse".
TEST(GotoDefinition, TableCells) {
    check_definitions({
        {"a link in a cell, cursor on its padding", "|  [util](pkg/util.py.md)  | x |", "|  ", 1,
         "util.py.md 0:0-0:0"},
        {"exported by two documents", "| parse | shared |", "parse", 1,
         "[util.py.md 4:0-4:11; helpers.py.md 2:0-2:11]"},
        {"exported by one document", "| Parse Input |", "Input", 0, "util.py.md 8:0-8:17"},
        {"cursor on a bar takes the cell to its left", "| parse | x |", "| x", 0,
         "[util.py.md 4:0-4:11; helpers.py.md 2:0-2:11]"},
        {"indented row", "   | parse |", "parse", 0,
         "[util.py.md 4:0-4:11; helpers.py.md 2:0-2:11]"},
        {"backticks stay part of the cell", "| `parse` |", "parse", 0, ""},
        {"climbing cell", "| ../parse | x |", "parse", 0, ""},
        {"absolute cell", "| /parse | x |", "parse", 0, ""},
        {"empty cell", "|   | parse |", "|   |", 1, ""},
        {"not a table row", "parse it", "parse", 1, ""},
    });
}

// Here a cell gives a module path and the answer covers the title line, 13 bytes for "#
// pkg/helpers". A wiki link to a module gives the empty range 0:0-0:0 instead.
TEST(GotoDefinition, CellsNameDocumentsUnderTheSourceRoot) {
    Workspace w;
    WorkspaceState state = w.state();
    const std::vector<DefinitionCase> cases = {
        // The module path plus the document's Markdown suffix names a file; no index needed.
        {"module path of a document", "| pkg/helpers | x |", "helpers", 0,
         "helpers.py.md 0:0-0:13"},
        {"top-level document", "| lib |", "lib", 0, "lib.py.md 0:0-0:5"},
        {"wiki link by module id", "[[pkg.util#parse]]", "parse", 0, "util.py.md 4:0-4:11"},
    };
    for (const DefinitionCase& c : cases) {
        auto column = static_cast<std::uint32_t>(c.line.find(c.cursor_at) + c.offset);
        EXPECT_EQ(describe(goto_definition(c.line, 0, column, w.main, state)), c.expected)
            << c.name;
    }
}

TEST(GotoDefinition, OpenBuffersWinOverTheDisk) {
    Workspace w;
    WorkspaceState state = w.state();
    std::string buffer = "# pkg/util\n\n\n\n\n##### parse\n";
    // The key "u" is not the URI of the file, so the buffer can be matched to the document only
    // through its path field.
    state.open_files["u"] = OpenFile{"u", w.util, buffer, std::nullopt, 1, 1};
    EXPECT_EQ(describe(goto_definition("[[pkg.util#parse]]", 0, 3, w.main, state)),
              "util.py.md 5:0-5:11");
}

// Positions that do not exist in the text have to give an answer or none, without reading out of
// bounds. Column 999 is cut to 12, the end of "[[pkg.util]]", which still counts as inside the
// link.
TEST(GotoDefinition, CursorOutsideTheText) {
    Workspace w;
    WorkspaceState state = w.state();
    EXPECT_EQ(describe(goto_definition("[[pkg.util]]\n", 1, 0, w.main, state)), "");
    // A column past the end of the line stands at its end.
    EXPECT_EQ(describe(goto_definition("[[pkg.util]]", 0, 999, w.main, state)),
              "util.py.md 0:0-0:0");
    EXPECT_EQ(describe(goto_definition("", 0, 0, w.main, state)), "");
}

TEST(LinkTargets, HeadingRangesAndSlugs) {
    TempDir dir;
    stdfs::path file = dir.write("a.md", "intro\n  ## Parse  Input! \n##### parse\r\n#\n");
    WorkspaceState state;
    struct Case {
        std::string anchor;
        std::optional<Range> range;
    };
    // The slug of "Parse  Input!" is "parse--input": lower case, the exclamation mark dropped and
    // one hyphen for each space. Its range runs to 19 because it covers the line with its
    // indentation and trailing space. "intro" is plain text and not a heading, so it has no range.
    const Case cases[] = {
        {"parse--input", Range{{1, 0}, {1, 19}}}, // indented heading, white space kept in range
        {"##parse", Range{{2, 0}, {2, 11}}},      // leading number signs ignored; no "\r"
        {"", Range{{3, 0}, {3, 1}}},              // a bare "#" has the empty slug
        {"intro", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heading_range_for_anchor(file, c.anchor, state), c.range) << c.anchor;
    }
    // Outer spaces of the name are ignored, while the double space inside has to match. The
    // heading found has level two, so callers cannot rely on getting a level-five heading.
    EXPECT_EQ(h5_range_for_name(file, " Parse  Input! ", state), (Range{{1, 0}, {1, 19}}));
    EXPECT_EQ(heading_range_for_anchor(dir.path() / "missing.md", "parse", state), std::nullopt);
}

// The fragment comes first and the symbol second. Two absent values match, since a link without a
// fragment means the module itself; one absent value does not. A fragment matches as the exact
// name or as its slug and is not lower-cased, so "Parse" does not match "parse".
TEST(LinkTargets, FragmentMatchesSymbol) {
    using O = std::optional<std::string_view>;
    EXPECT_TRUE(fragment_matches_symbol(O{}, O{}));
    EXPECT_FALSE(fragment_matches_symbol(O{"parse"}, O{}));
    EXPECT_FALSE(fragment_matches_symbol(O{}, O{"parse"}));
    EXPECT_TRUE(fragment_matches_symbol(O{"##parse"}, O{"parse"}));
    EXPECT_TRUE(fragment_matches_symbol(O{"parse-input"}, O{"Parse Input"}));
    EXPECT_TRUE(fragment_matches_symbol(O{"Parse Input"}, O{"Parse Input"}));
    EXPECT_FALSE(fragment_matches_symbol(O{"Parse"}, O{"parse"}));
}

TEST(LinkTargets, ModuleNamesOfIndexedDocumentsFollowTheDocumentObject) {
    LinkPackageFixture pkg;
    auto scope = pkg.scope();
    auto first = std::make_shared<const ImplDoc>(pkg.doc("pkg/util", "# pkg/util\n"));
    // module_names_for_doc works the names out from the document itself, so it serves as the
    // reference for the shared-pointer variant.
    ModuleNames names = module_names_for_indexed_doc(first);
    EXPECT_EQ(names.path, module_names_for_doc(*first).path);
    EXPECT_EQ(names.id, module_names_for_doc(*first).id);
    EXPECT_EQ(names.path, "pkg/util");
    // Asking again for the same object has to give the same names.
    EXPECT_EQ(module_names_for_indexed_doc(first).id, names.id);

    // Once a document is gone, another one (even at the same address) gets its own names.
    first.reset();
    // With the first document released, its address may be used again for this one. Names
    // remembered by address alone could then come back as "pkg/util".
    auto second = std::make_shared<const ImplDoc>(pkg.doc("pkg/other", "# pkg/other\n"));
    EXPECT_EQ(module_names_for_indexed_doc(second).path, "pkg/other");
    EXPECT_EQ(module_names_for_indexed_doc(second).id, module_names_for_doc(*second).id);
}

// Every refused target except "missing" has a real file behind it, so those refusals come from the
// check against the root and not from a missing file.
TEST(LinkTargets, InternalTargetsStayInsideTheRoot) {
    TempDir dir;
    stdfs::path root = dir.mkdir("pkg/.qel/source");
    dir.write("pkg/.qel/source/util.tsx.md", "");
    dir.write("pkg/.qel/source/util.ts.md", "");
    dir.write("pkg/.qel/source/only.ts.md", "");
    dir.write("pkg/.qel/outside.ts.md", "");
    dir.write("elsewhere/escape.ts.md", "");
    // This link lies inside the root but its target does not, so comparing the joined path with
    // the root as text would not be enough.
    stdfs::create_symlink(dir.path() / "elsewhere/escape.ts.md", root / "escape.ts.md");
    // A second way to reach the root, used at the end as the root argument itself.
    stdfs::create_directory_symlink(root, dir.path() / "pkg/.qel/alias");
    // Points back at the root, so inner/only.ts.md is the same file as only.ts.md under another
    // spelling.
    stdfs::create_directory_symlink(root, root / "inner");

    const std::vector<std::string> suffixes = {".tsx.md", ".ts.md"};
    // Both util.tsx.md and util.ts.md exist, so the order of the suffixes decides: the first one
    // that names a file wins.
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "util", root), root / "util.tsx.md");
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "only", root), root / "only.ts.md");
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "missing", root), std::nullopt);
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "../outside", root), std::nullopt);
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "escape", root), std::nullopt);
    // An absolute target is accepted as long as it lies under the root.
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, (root / "util").string(), root),
              root / "util.tsx.md");
    // The joined path comes back, not the resolved one.
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "inner/only", root),
              root / "inner/only.ts.md");
    // A root reached through a link still contains its own files.
    stdfs::path alias = dir.path() / "pkg/.qel/alias";
    // Both sides have to be resolved before they are compared, or a file reached through the alias
    // would seem to lie outside. The result keeps the spelling of the root that was passed in.
    EXPECT_EQ(resolve_internal_target_with_suffixes(suffixes, "only", alias), alias / "only.ts.md");
    // util has files on disk, but with no suffix to append there is no candidate to try.
    EXPECT_EQ(resolve_internal_target_with_suffixes({}, "util", root), std::nullopt);
}

TEST(LinkTargets, StructuredTargets) {
    Workspace w;
    WorkspaceState state = w.state();
    // A ReferenceTarget without a symbol stands for the module. The copy below adds "Parse Input"
    // and stands for that symbol alone.
    ReferenceTarget module;
    module.names = {"pkg/util", "pkg.util"};
    module.definition_document = w.util;
    module.root = w.source("");
    ReferenceTarget symbol = module;
    symbol.symbol = "Parse Input";
    struct Case {
        const char* target;
        const stdfs::path* from;
        bool module;
        bool symbol;
    };
    // Each target is tried against the module and against the symbol, and none matches both: a
    // fragment turns a module match into a symbol match or into none. Spaces, angle brackets and a
    // leading "./" do not matter. The slash form matches here, although FindReferences leaves out
    // wiki links written that way. "util.py.md" fails because it is resolved from the directory of
    // main.py.md, where there is no such file.
    const Case cases[] = {
        {"pkg.util", &w.main, true, false},
        {"pkg/util", &w.main, true, false},
        {" <pkg.util> ", &w.main, true, false},
        {"pkg.util#parse-input", &w.main, false, true},
        {"pkg.util # Parse Input", &w.main, false, true},
        {"pkg.util##parse-input", &w.main, false, true},
        {"pkg.util#parse", &w.main, false, false},
        {"pkg/util.py.md", &w.main, true, false},
        {"./pkg/util.py.md#parse-input", &w.main, false, true},
        {"util.py.md", &w.main, false, false},
        {"../pkg/util.py.md", &w.other, true, false},
        {"pkg/helpers", &w.main, false, false},
        {"pkg/util.md", &w.main, false, false},
        {"#parse-input", &w.main, false, false},
        {"https://example.com/pkg.util", &w.main, false, false},
        {"mailto:pkg.util", &w.main, false, false},
        {"<>", &w.main, false, false},
        {"main", &w.main, false, false},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so no row depends on the ones before it; the two calls of a row
        // share it.
        SuffixCache suffixes(std::vector<std::string>{".py.md"});
        EXPECT_EQ(structured_target_matches(*c.from, c.target, module, suffixes), c.module)
            << c.target;
        EXPECT_EQ(structured_target_matches(*c.from, c.target, symbol, suffixes), c.symbol)
            << c.target << " (symbol)";
    }
}

TEST(FindReferences, LinksToTheModuleOrItsSymbol) {
    Workspace w;
    WorkspaceState state = w.state();
    struct Case {
        const char* name;
        std::uint32_t line;
        std::uint32_t character;
        std::string expected;
    };
    const Case cases[] = {
        // Links with a fragment name a symbol, not the module; the fenced link does not count,
        // nor does the slash form, which the checks report.
        {"title line", 0, 3, "[main.py.md 4:0-4:20; other.py.md 0:0-0:23; other.py.md 1:0-1:26]"},
        {"one of the module's names", 10, 10,
         "[main.py.md 4:0-4:20; other.py.md 0:0-0:23; other.py.md 1:0-1:26]"},
        {"a symbol", 4, 8, "[main.py.md 2:0-2:27; main.py.md 3:0-3:28; main.py.md 4:0-4:20]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(find_references(util_text, c.line, c.character, w.util, state)),
                  c.expected)
            << c.name;
    }
}

TEST(FindReferences, OpenDocumentsAreSearchedInTheirBuffers) {
    Workspace w;
    WorkspaceState state = w.state();
    // The file links on its first line; the buffer moved the link down and dropped the row.
    std::string buffer = std::string("Moved down.\n") + "[up](../pkg/util.py.md)\n";
    std::string uri = *rpc::path_to_uri(w.other);
    state.open_files[uri] = OpenFile{uri, w.other, buffer, std::nullopt, 1, 1};
    EXPECT_EQ(describe(find_references(util_text, 0, 3, w.util, state)),
              "[main.py.md 4:0-4:20; other.py.md 1:0-1:23]");
    // The same state is used again without the buffer, so nothing found in the buffer may be
    // remembered.
    state.open_files.clear();
    EXPECT_EQ(describe(find_references(util_text, 0, 3, w.util, state)),
              "[main.py.md 4:0-4:20; other.py.md 0:0-0:23; other.py.md 1:0-1:26]")
        << "closed again: the file";
}

// beta names alpha without linking to it, so the search falls back to mentions. Only the `docs`
// part of the index is filled, which is enough for that.
TEST(FindReferences, MentionsWhenNothingLinks) {
    LinkPackageFixture pkg;
    ImplDoc alpha = pkg.doc("alpha.py.md", "# alpha\n");
    ImplDoc beta = pkg.doc("beta.py.md", "see alpha\nnothing\n```\nalpha in code\n```\n");
    WorkspaceIndex index;
    index.docs[alpha.path] = std::make_shared<const ImplDoc>(alpha);
    index.docs[beta.path] = std::make_shared<const ImplDoc>(beta);
    WorkspaceState state;
    state.packages.push_back({pkg.package(), index, 0});
    // Code blocks name modules in imports; only prose counts.
    EXPECT_EQ(describe(find_references("# alpha\n", 0, 3, alpha.path, state)),
              "[beta.py.md 0:0-0:9]");
    // The same text under the path of beta asks about beta's module. The word under the cursor is
    // not one of its names, so there is no answer.
    EXPECT_EQ(describe(find_references("# alpha\n", 0, 3, beta.path, state)), "");
}

// In each of these calls one thing that a search needs is absent, and each has to return no value
// instead of an empty list, which describe() would show as "[]".
TEST(FindReferences, NothingToLookFor) {
    Workspace w;
    WorkspaceState state = w.state();
    // The document is on disk with the same text as util but has no entry in the index, and the
    // text alone does not make it a module.
    stdfs::path unindexed = w.pkg.write(".qel/source/new.py.md", util_text);
    EXPECT_EQ(describe(find_references(main_text, 6, 3, w.main, state)), "") << "inside a fence";
    EXPECT_EQ(describe(find_references(util_text, 0, 3, unindexed, state)), "") << "not indexed";
    EXPECT_EQ(describe(find_references(util_text, 1, 0, w.util, state)), "") << "no word";
    EXPECT_EQ(describe(find_references(util_text, 40, 0, w.util, state)), "") << "no line";
    EXPECT_EQ(describe(find_references(util_text, 0, 3, w.util, WorkspaceState{})), "")
        << "no package";
}

// Handlers, through a server with the default UTF-16 columns.

class ServerFixture : public qel::testing::InMemoryServer {
public:
    // The state is assigned after initialize, so the handlers see the hand-built packages whatever
    // initialize has set up. The empty parameters name no position encoding, which leaves the
    // protocol's default, UTF-16.
    ServerFixture() {
        server.initialize(rpc::Json::object());
        server.shared_state()->state = workspace.state();
    }

    // Enters a buffer directly in the shared state, without an open notification. The index
    // therefore still describes the text that Workspace wrote, even if the buffer differs.
    std::string open(const stdfs::path& path, std::string text) {
        std::string uri = *rpc::path_to_uri(path);
        server.shared_state()->state.open_files[uri] =
            OpenFile{uri, path, std::move(text), std::nullopt, 1, 1};
        return uri;
    }

    // Builds the parameters that definition and references requests have in common: a document URI
    // and a position counted from 0.
    static rpc::Json cursor(const std::string& uri, int line, int character) {
        return {{"textDocument", {{"uri", uri}}},
                {"position", {{"line", line}, {"character", character}}}};
    }

    Workspace workspace;
};

TEST(NavigationHandlers, DefinitionConvertsColumnsBothWays) {
    ServerFixture f;
    // The cursor counts UTF-16 units on a line that starts with Japanese text; the answer counts
    // them in the target's open buffer, whose heading carries Japanese text too.
    std::string uri = f.open(f.workspace.main, "日本語 [[pkg.util#parse]]\n");
    f.open(f.workspace.util, "# pkg/util\n##### parse 解析\n");
    // Character 8 is the "g" of "pkg": three Japanese characters, a space, two brackets and two
    // letters come before it. In bytes that is column 14. Taken as a byte column, 8 would fall
    // inside the Japanese text, before the link, and find nothing.
    rpc::Reply reply = handle_definition(f.server, ServerFixture::cursor(uri, 0, 8));
    ASSERT_FALSE(reply.error);
    // "##### parse 解析" has 14 UTF-16 units but 18 bytes, so an end of 18 would mean that the
    // answer was not converted back.
    EXPECT_EQ(reply.result, (rpc::Json{{"uri", *rpc::path_to_uri(f.workspace.util)},
                                       {"range",
                                        {{"start", {{"line", 1}, {"character", 0}}},
                                         {"end", {{"line", 1}, {"character", 14}}}}}}));
}

TEST(NavigationHandlers, ListsAndDocumentsNotOpen) {
    ServerFixture f;
    std::string uri = f.open(f.workspace.main, "| parse |\n");
    rpc::Reply list = handle_definition(f.server, ServerFixture::cursor(uri, 0, 3));
    // Two documents export `parse`, so the result is an array; the test above gets a single
    // object.
    ASSERT_TRUE(list.result.is_array());
    EXPECT_EQ(list.result.size(), 2u);

    // lib is on disk and in the index but not open. The handlers take the text under the cursor
    // from open buffers, so both answer null.
    std::string closed = *rpc::path_to_uri(f.workspace.lib);
    EXPECT_TRUE(handle_definition(f.server, ServerFixture::cursor(closed, 0, 0)).result.is_null());
    EXPECT_TRUE(handle_references(f.server, ServerFixture::cursor(closed, 0, 0)).result.is_null());
    EXPECT_TRUE(
        handle_definition(f.server, ServerFixture::cursor("untitled:x", 0, 0)).result.is_null());
}

TEST(NavigationHandlers, ReferencesAnswerWholeLines) {
    ServerFixture f;
    std::string uri = f.open(f.workspace.util, util_text);
    // Replaces the two lines of the file by one. main.py.md stays closed, and its row is still
    // found on disk.
    f.open(f.workspace.other, "見て [[pkg.util]]\n");
    rpc::Reply reply = handle_references(f.server, ServerFixture::cursor(uri, 0, 3));
    ASSERT_TRUE(reply.result.is_array());
    // The match in main.py.md comes first, so the last entry is the one in other.py.md.
    rpc::Json last = reply.result.back();
    EXPECT_EQ(last["uri"], *rpc::path_to_uri(f.workspace.other));
    // "見て [[pkg.util]]" is 15 UTF-16 units long and 19 bytes, so this end shows that references
    // are converted as well.
    EXPECT_EQ(last["range"]["end"], (rpc::Json{{"line", 0}, {"character", 15}}));
}

TEST(ColumnConverter, LocationsConvertWithTheTargetText) {
    TempDir dir;
    // Three characters of three bytes each and three ASCII letters: 12 bytes, 6 UTF-16 units.
    stdfs::path file = dir.write("a.md", "語語語abc\n");
    stdfs::path gone = dir.path() / "gone.md";
    WorkspaceState state;
    ColumnConverter utf16 = column_converter(state, PositionEncoding::Utf16);
    const Range bytes{{0, 0}, {0, 12}};
    // The column can be converted only with the text of the target line, so the converter has to
    // read the file that the location points to.
    EXPECT_EQ(to_json(utf16.to_client(*location_in(file, bytes)))["range"]["end"]["character"], 6);
    // An unreadable target keeps the byte numbers.
    EXPECT_EQ(to_json(utf16.to_client(*location_in(gone, bytes)))["range"]["end"]["character"], 12);
    // UTF-8 columns are byte columns already, so the number stays the same.
    ColumnConverter utf8 = column_converter(state, PositionEncoding::Utf8);
    EXPECT_EQ(to_json(utf8.to_client(*location_in(file, bytes)))["range"]["end"]["character"], 12);
    // A relative path gives no location, so callers have to test the result before they
    // dereference it. The calls above can skip that because their paths come from the temporary
    // directory.
    EXPECT_EQ(location_in("relative.md", zero_range), std::nullopt);
}

} // namespace
} // namespace qel::lsp
