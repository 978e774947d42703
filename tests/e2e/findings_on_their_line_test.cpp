// Every problem reaches the editor and `check`, on the line (and column) it is about. Each table
// is one kind of problem in a copy of the basic workspace; both ways must give exactly its rows
// for the files it names.

#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/workspace_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// One finding, as a table expects it or as `check` or the server reported it. Both sources are
// brought to this form so that they can be compared with the same rows.
struct Finding {
    std::string file; // relative to the workspace root
    std::string severity;
    int line = 0; // 1-based; 0 for a finding about the whole file
    // 1-based like the line, and 0 together with it.
    int column = 0;
    std::string message;
    bool in_editor = true; // false for files an editor does not open as documents

    // Gives the order for sorting before a comparison. Severity is left out, so two rows of a
    // table should not differ in severity alone: their order would be open.
    bool operator<(const Finding& o) const {
        return std::tie(file, line, column, message) <
               std::tie(o.file, o.line, o.column, o.message);
    }
    // Severity counts here, so a warning in place of an error is a mismatch. `in_editor` does not:
    // it only steers which files are opened, and findings read back have it at its default, true.
    bool operator==(const Finding& o) const {
        return std::tie(file, severity, line, column, message) ==
               std::tie(o.file, o.severity, o.line, o.column, o.message);
    }
};

// GoogleTest finds this by its name and argument type and uses it to print the elements when two
// lists differ.
void PrintTo(const Finding& f, std::ostream* out) {
    *out << f.file << ":" << f.line << ":" << f.column << ": " << f.severity << ": " << f.message;
}

// A fresh copy for each test, so files written by one are not seen by another.
struct Workspace : WorkspaceCopy {
    Workspace() : WorkspaceCopy(fs::path(QEL_FIXTURES_DIR) / "basic") {}
};

// The set drops repeated names, so a file with several rows is asked for once, and its order is
// the order in which from_server opens the files.
std::set<std::string> files_of(const std::vector<Finding>& table, bool editor_only) {
    std::set<std::string> out;
    for (const Finding& f : table) {
        if (!editor_only || f.in_editor) {
            out.insert(f.file);
        }
    }
    return out;
}

// Takes a copy, so tables can list their rows in whatever order reads best.
std::vector<Finding> sorted(std::vector<Finding> findings) {
    std::sort(findings.begin(), findings.end());
    return findings;
}

// `check --format json .` from the workspace root, restricted to the table's files.
std::vector<Finding> from_check(const Workspace& ws, const std::set<std::string>& files) {
    // The exit status is not checked, as a run that has errors to report does not end with 0.
    // Output that is not JSON makes the parse below throw, which fails the test.
    CommandResult run = run_server_command({"check", "--format", "json", "."}, ws.dir.path());
    std::vector<Finding> out;
    for (const Json& r : Json::parse(run.out)) {
        std::string file = r["path"].get<std::string>();
        // The fixture has findings of its own in other files, which are not this table's concern.
        // The comparison is by exact text, so tables must spell paths as `check` prints them,
        // relative to the root with forward slashes.
        if (files.count(file) == 0) {
            continue;
        }
        // A null line or column means the finding is about the whole file, which the tables write
        // as 0.
        out.push_back(
            {file, r["severity"].get<std::string>(), r["line"].is_null() ? 0 : r["line"].get<int>(),
             r["column"].is_null() ? 0 : r["column"].get<int>(), r["message"].get<std::string>()});
    }
    return sorted(out);
}

// What the editor is shown when it opens each file; a finding about the whole file sits at the
// start of its first line.
std::vector<Finding> from_server(const Workspace& ws, const std::set<std::string>& files,
                                 const std::set<std::string>& whole_file) {
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    std::vector<Finding> out;
    // Files stay open once opened, so later ones are checked with the earlier ones still open
    // beside them.
    for (const std::string& file : files) {
        const std::string uri = ws.uri(file);
        server.notify("textDocument/didOpen", open_params(uri, ws.text(file)));
        std::optional<Json> pub;
        // Opening a file can also republish those opened before it, so publications for other URIs
        // are passed over. The loop ends at the right one or when none arrives in time; the test
        // for a value comes first, so an empty result is never dereferenced.
        while ((pub = server.wait_notification("textDocument/publishDiagnostics")) &&
               (*pub)["params"]["uri"] != uri) {
        }
        EXPECT_TRUE(pub.has_value()) << file << server.stderr_text();
        if (!pub) {
            continue;
        }
        for (const Json& d : (*pub)["params"]["diagnostics"]) {
            // The protocol counts lines and characters from 0 and the tables count from 1.
            // Severity 1 is an error; any other value is taken for a warning.
            Finding f{file, d["severity"] == 1 ? "error" : "warning",
                      d["range"]["start"]["line"].get<int>() + 1,
                      d["range"]["start"]["character"].get<int>() + 1,
                      d["message"].get<std::string>()};
            // A range cannot say `whole file`, so 1:1 is read back as 0:0, but only for messages
            // that the table lists that way. The same message at another place keeps its position
            // and fails the comparison.
            if (whole_file.count(f.message) != 0 && f.line == 1 && f.column == 1) {
                f.line = 0;
                f.column = 0;
            }
            out.push_back(f);
        }
    }
    return sorted(out);
}

// `clean` names files that must have no finding at all.
void expect_everywhere(const Workspace& ws, const std::vector<Finding>& table,
                       const std::vector<std::string>& clean = {}) {
    // `check` is asked about files the editor does not open, too. A finding on a `clean` file
    // comes back in the result, where no row matches it, and so breaks the equality.
    std::set<std::string> checked = files_of(table, false);
    checked.insert(clean.begin(), clean.end());
    EXPECT_EQ(from_check(ws, checked), sorted(table)) << "check";
    std::vector<Finding> editor;
    std::set<std::string> whole_file;
    for (const Finding& f : table) {
        if (f.in_editor) {
            editor.push_back(f);
        }
        // Collected by message, since that is all from_server has to tell a finding about the
        // whole file from one that really sits at 1:1.
        if (f.line == 0) {
            whole_file.insert(f.message);
        }
    }
    // Only files with an editor row are opened; `clean` files are left to `check`.
    EXPECT_EQ(from_server(ws, files_of(table, true), whole_file), sorted(editor)) << "editor";
}

TEST(FindingsOnTheirLine, Links) {
    Workspace ws;
    const std::string doc = "app/.qel/source/links.ts.md";
    ws.dir.write(doc, "# links\n"
                      "\n"
                      "## Purpose\n"
                      "\n"
                      "Uses [gone](gone.md) and [[nowhere]].\n"
                      "\n"
                      "## Contract\n"
                      "\n"
                      "```text\n"
                      "[[inside]] a fence is no link\n"
                      "```\n"
                      "\n"
                      "Also [[util#nothing]] here.\n");
    expect_everywhere(
        ws,
        {
            {doc, "error", 5, 6, "Markdown link target does not exist: `gone.md`"},
            {doc, "error", 5, 6, "link policy `wiki-only` requires wiki links: `[gone](gone.md)`"},
            {doc, "error", 5, 26, "wiki link target `[[nowhere]]` does not resolve to a module"},
            {doc, "warning", 13, 6,
             "wiki link target `[[util#nothing]]` does not resolve to a documented symbol"},
        });
}

// A typo in Covers used to pass as a link to a covered module, and the test document dropped
// out of the plan without a word.
TEST(FindingsOnTheirLine, CoversEntries) {
    Workspace ws;
    const std::string typo = "app/.qel/test/typo_test.md";
    // The misspelled entry has two spaces after its dash, so the link is at column 4, not the
    // usual 3. That shows the column is taken from the text. The correct entry above it must not
    // hide the problem.
    ws.dir.write(typo, "# typo tests\n"
                       "\n"
                       "## Purpose\n"
                       "\n"
                       "Checks.\n"
                       "\n"
                       "## Covers\n"
                       "\n"
                       "- [[util]]\n"
                       "-  [[utli]]\n"
                       "\n"
                       "## Cases\n"
                       "\n"
                       "- one\n"
                       "\n"
                       "## Test\n"
                       "\n"
                       "```ts\n"
                       "add(1, 2);\n"
                       "```\n");
    const std::string empty = "app/.qel/test/empty_test.md";
    ws.dir.write(empty, "# empty\n\n## Purpose\n\nNothing yet.\n\n## Covers\n\n## Cases\n");
    expect_everywhere(ws, {
                              {typo, "error", 10, 4,
                               "test md Covers entry `utli` does not resolve to a source md"},
                              {empty, "error", 7, 1, "test md requires at least one Covers entry"},
                          });
}

// The code of an unclosed block is missing from the plan.
TEST(FindingsOnTheirLine, Fences) {
    Workspace ws;
    const std::string doc = "app/.qel/source/fence.ts.md";
    ws.dir.write(doc, "# fence\n"
                      "\n"
                      "## Purpose\n"
                      "\n"
                      "Open.\n"
                      "\n"
                      "## Contract\n"
                      "\n"
                      "Nothing.\n"
                      "\n"
                      "## Source\n"
                      "\n"
                      "  ```ts\n"
                      "export const x = 1;\n");
    expect_everywhere(ws, {
                              {doc, "error", 13, 3, "unterminated code fence opened at line 13"},
                          });
}

TEST(FindingsOnTheirLine, Sections) {
    Workspace ws;
    const std::string doc = "app/.qel/source/sections.ts.md";
    ws.dir.write(doc, "# sections\n"
                      "\n"
                      "## Purpose\n"
                      "\n"
                      "Tables.\n"
                      "\n"
                      "## Contract\n"
                      "\n"
                      "##### emit\n"
                      "\n"
                      "Emits a value.\n"
                      "\n"
                      "## Exports\n"
                      "\n"
                      "| Name | Summary |\n"
                      "| --- | --- |\n"
                      "| parse |  |\n"
                      "| emit | Emits. |\n"
                      "\n"
                      "## Imports\n"
                      "\n"
                      "| From | Target | Reference |\n"
                      "| --- | --- | --- |\n"
                      "| package | util |  |\n"
                      "\n"
                      "## Source\n"
                      "\n"
                      "```js\n"
                      "export const emit = 1;\n"
                      "```\n"
                      "\n"
                      "## Test\n"
                      "\n"
                      "```ts\n"
                      "emit;\n"
                      "```\n");
    const std::string bare = "app/.qel/source/bare.ts.md";
    ws.dir.write(bare, "# bare\n\n## Source\n\n```ts\nexport const b = 1;\n```\n");
    // Rows are in no particular order here; expect_everywhere sorts them along with the findings.
    expect_everywhere(
        ws, {
                {doc, "error", 17, 1, "export `parse` requires a non-empty Summary"},
                {doc, "error", 17, 1, "export `parse` requires a matching H5 shared definition"},
                {doc, "error", 9, 1,
                 "export `emit` H5 shared definition must be in ## Source before its code block"},
                {doc, "error", 24, 1, "import `util` requires a Markdown Reference link"},
                {doc, "warning", 22, 1, "legacy table metadata in ## Imports is deprecated"},
                {doc, "warning", 15, 1, "legacy table metadata in ## Exports is deprecated"},
                {doc, "error", 32, 1, "source md must not contain generated test code in ## Test"},
                {doc, "warning", 28, 4,
                 "code block language `js` may not match file language "
                 "`typescript`"},
                // Missing sections are about the whole document.
                {bare, "error", 0, 0, "source md requires ## Purpose"},
                {bare, "error", 0, 0, "source md requires ## Contract"},
            });
}

// Why files are missing from the generation plan, on the documents they come from.
TEST(FindingsOnTheirLine, GenerationPlan) {
    Workspace ws;
    // This is where the code of util.ts.md would be written. The file lacks the generated header,
    // so it must not be overwritten, and the finding goes to the document.
    ws.dir.write("app/src/util.ts", "// written by hand\n");
    // A stray copy of the generated file next to its document: both would write src/main.ts.
    ws.dir.write("app/.qel/source/main.ts", "console.log(3);\n");
    // A picture is an asset like any other, copied as its bytes.
    ws.dir.write("app/.qel/source/logo.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe\x00", 11));
    // The two sides of the collision each name the other as the rival. The stray copy is no
    // document, so its row is marked as not for the editor and only `check` has to report it.
    expect_everywhere(
        ws,
        {
            {"app/.qel/source/util.ts.md", "error", 0, 0,
             "refusing to overwrite file without qel generated header"},
            {"app/.qel/source/main.ts.md", "error", 0, 0,
             "output path `src/main.ts` is also planned from `.qel/source/main.ts`"},
            // The fixture's own: `util` names the source and the test document alike.
            {"app/.qel/source/main.ts.md", "warning", 5, 19,
             "wiki link target `[[util#add]]` does not resolve to a documented symbol"},
            {"app/.qel/source/main.ts", "error", 0, 0,
             "output path `src/main.ts` is also planned from `.qel/source/main.ts.md`", false},
        },
        {"app/.qel/source/logo.png"});
}

TEST(FindingsOnTheirLine, GenerationPlanConfiguration) {
    Workspace ws;
    ws.dir.write("app/qel.config.toml",
                 "[package]\nenabled = true\n\n[output]\nsource = \"{stem}.ts\"\n");
    // The pattern is at fault, not the documents it would apply to, so the configuration file has
    // the finding, as one about the whole file.
    expect_everywhere(ws, {
                              {"app/qel.config.toml", "error", 0, 0,
                               "unknown output path placeholder `{stem}` in output path pattern "
                               "`{stem}.ts`"},
                          });
}

// A configuration finding sits on the key or value it is about.
TEST(FindingsOnTheirLine, Configuration) {
    Workspace ws;
    ws.dir.write("app/qel.config.toml", "[package]\n"
                                        "enabled = true\n"
                                        "colour = \"blue\"\n"
                                        "\n"
                                        "[check]\n"
                                        "legacy_tables = \"loud\"\n");
    expect_everywhere(ws, {
                              {"app/qel.config.toml", "warning", 3, 1,
                               "ignoring unsupported package config `colour`"},
                              {"app/qel.config.toml", "error", 6, 17,
                               "config `legacy_tables` must be `warn`, `error`, or `allow`"},
                          });
}

// A source root that leads out of the package: every document's code and every asset would
// land outside it. The documents say so, and the configuration for the assets, once.
TEST(FindingsOnTheirLine, GenerationPlanOutsideThePackage) {
    Workspace ws;
    ws.dir.write("app/qel.config.toml",
                 "[package]\nenabled = true\n\n[roots]\nsource_out = \"../elsewhere\"\n");
    // An asset has no place to show a finding in an editor. It is listed as clean below, and its
    // problem appears on the configuration file with a message of its own.
    ws.dir.write("app/.qel/source/data.json", "{}\n");
    const std::string outside = "output path must stay inside package root";
    // main keeps its link warning besides the path error, so a failed plan must not suppress the
    // other findings of a document.
    expect_everywhere(
        ws,
        {
            {"app/.qel/source/util.ts.md", "error", 0, 0, outside},
            {"app/.qel/source/main.ts.md", "error", 0, 0, outside},
            {"app/.qel/source/main.ts.md", "warning", 5, 19,
             "wiki link target `[[util#add]]` does not resolve to a documented symbol"},
            {"app/qel.config.toml", "error", 0, 0,
             "copied asset path must stay inside package root"},
        },
        {"app/.qel/source/data.json"});
}

// The snapshot finding sits on the first row that differs, which its related information names,
// and a code action puts the expected rows in place.
TEST(FindingsOnTheirLine, DependencySnapshot) {
    Workspace ws;
    const std::string overview = "app/.qel/source/overview.md";
    const std::string text = "# app\n"
                             "\n"
                             "## Purpose\n"
                             "\n"
                             "App.\n"
                             "\n"
                             "## Architecture\n"
                             "\n"
                             "### Package Summary\n"
                             "\n"
                             "| Name | Version |\n"
                             "| --- | --- |\n"
                             "| app | 1.2.0 |\n"
                             "\n"
                             "### Dependencies\n"
                             "\n"
                             "| Name | Version | Summary |\n"
                             "| --- | --- | --- |\n"
                             "| left-pad | ^1.2.0 |  |\n"
                             "\n"
                             "### Dev Dependencies\n"
                             "\n"
                             "| Name | Version | Summary |\n"
                             "| --- | --- | --- |\n"
                             "\n"
                             "## Rules\n"
                             "\n"
                             "- Keep it small.\n";
    ws.dir.write(overview, text);
    const std::string message =
        "dependency snapshot is not synchronized with package metadata; run `qel package sync`";
    expect_everywhere(ws, {{overview, "error", 19, 1, message}});

    // A second server, because from_server keeps only position, severity and message, and the
    // related information and the code action need the diagnostic as it was sent.
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    const std::string uri = ws.uri(overview);
    server.notify("textDocument/didOpen", open_params(uri, text));
    std::optional<Json> pub = server.wait_notification("textDocument/publishDiagnostics");
    ASSERT_TRUE(pub.has_value());
    // Refers into `pub`, which has to stay alive until the finding has been sent back below. Index
    // 0 is enough, as the table above allows just one finding.
    const Json& finding = (*pub)["params"]["diagnostics"][0];
    EXPECT_EQ(finding["relatedInformation"],
              Json::parse(R"([{"location": {"uri": ")" + uri +
                          R"(", "range": {"start": {"line": 18, "character": 0},
                          "end": {"line": 18, "character": 0}}},
                          "message": "first row that differs: expected `| left-pad | ^1.3.0 |  |`"}])"))
        << finding.dump();

    // Hands the diagnostic back in the context, as an editor does when it asks for fixes at that
    // place. The empty range is the finding's own position.
    server.request(
        2, "textDocument/codeAction",
        {{"textDocument", {{"uri", uri}}},
         {"range",
          {{"start", {{"line", 18}, {"character", 0}}}, {"end", {{"line", 18}, {"character", 0}}}}},
         {"context", {{"diagnostics", Json::array({finding})}}}});
    Json actions = server.wait_response(2)["result"];
    ASSERT_TRUE(actions.is_array()) << actions.dump();
    // Looked up by title, since other actions may be offered in the same list and their order does
    // not matter.
    auto sync = std::find_if(actions.begin(), actions.end(), [](const Json& a) {
        return a["title"] == "Synchronize the dependency snapshot";
    });
    ASSERT_NE(sync, actions.end()) << actions.dump();
    EXPECT_EQ((*sync)["edit"]["changes"][uri],
              Json::parse(R"([{"range": {"start": {"line": 18, "character": 0},
                                        "end": {"line": 19, "character": 0}},
                               "newText": "| left-pad | ^1.3.0 |  |\n"}])"))
        << sync->dump();
}

// From inside a package, or its Markdown root, `check` applies the workspace configuration
// above it, as the editor does, and comes to the same verdict.
TEST(FindingsOnTheirLine, CheckFindsTheWorkspaceRootAsTheEditorDoes) {
    Workspace ws;
    // Legacy tables are only a warning by default, as in the Sections test. An error in the output
    // therefore shows that this file, at the workspace root, was found and applied.
    ws.dir.write("qel.config.toml", "[check]\nlegacy_tables = \"error\"\n");
    ws.dir.write("app/.qel/source/tables.ts.md", "# tables\n\n## Purpose\n\nT.\n\n## Imports\n\n"
                                                 "| From | Target |\n| --- | --- |\n"
                                                 "| std | fs |\n");
    // The workspace root, the package and its Markdown root, each as the directory `check` is
    // started from.
    for (const char* where : {"", "app", "app/.qel/source"}) {
        SCOPED_TRACE(where);
        CommandResult run = run_server_command({"check"}, ws.path(where));
        // Status 1 means that the run worked and found errors; 2, further down, that there was
        // nothing to check.
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("tables.ts.md:9:1: error: legacy table metadata in ## Imports is "
                               "deprecated"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("in 1 package:"), std::string::npos) << run.out;
    }
    // A directory without any package is no workspace.
    TempDir outside;
    // Nothing may go to standard output here: the explanation belongs on standard error, so a
    // caller that reads the findings sees none.
    CommandResult none = run_server_command({"check"}, outside.path());
    EXPECT_EQ(none.status, 2) << none.out;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no qel package in `.`"), std::string::npos) << none.err;
}

} // namespace
} // namespace qel::testing
