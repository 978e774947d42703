/*
 * Runs the `qel-lsp` executable from outside and pins what its `check` command prints and how it
 * exits: 0 without errors, 1 when errors are found, 2 for bad arguments or unreadable roots.
 * One-shot runs return a CommandResult with status, out and err, which the tests compare mostly as
 * whole strings. The later tests start an LspProcess and speak LSP to it, to show that the
 * version, the findings and the logged warnings agree with the command line. The expected texts
 * are tied to the `workspace` and `broken` example directories, so a change there has to be
 * matched here.
 */
#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The examples sit two levels above the fixtures directory, next to its grandparent's other
// children. canonical() throws if the directory does not exist, and it resolves symlinks, so paths
// built from the result are absolute and free of `..`.
fs::path examples_dir() {
    return fs::canonical(fs::path(QEL_FIXTURES_DIR).parent_path().parent_path() / "examples");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The needles used below cannot overlap themselves, so there each occurrence
// counts once.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST(CheckCommand, ExampleWorkspaceHasNoFindings) {
    CommandResult run = run_server_command({"check", "workspace"}, examples_dir());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The totals are part of the contract: adding a document, config file or package to the
    // example workspace changes this line.
    EXPECT_EQ(run.out,
              "checked 17 documents and 5 config files in 4 packages: 0 errors, 0 warnings\n");
    EXPECT_EQ(run.err, "");
}

TEST(CheckCommand, BrokenExampleShowsEachFamilyOnceSortedByPath) {
    CommandResult run = run_server_command({"check", "broken"}, examples_dir());
    EXPECT_EQ(run.status, 1) << run.err;
    // The metadata finding quotes the package directory as an absolute path, which differs between
    // checkouts, so it is computed here. The path in front of each finding keeps the spelling
    // given on the command line, `broken/...`.
    std::string nometa = (examples_dir() / "broken" / "nometa").string();
    std::string expected =
        "broken/app/.qel/descriptors/languages/ruby.toml:1:1: error: failed to parse language "
        "descriptor: missing field `files`\n"
        "broken/app/.qel/source/fences.py.md:17:4: warning: code block language `js` may not "
        "match file language `py`\n"
        "broken/app/.qel/source/links.py.md:5:8: error: wiki link target `[[nowhere]]` does not "
        "resolve to a module\n"
        "broken/app/.qel/source/overview.md:13:1: error: dependency snapshot is not synchronized "
        "with package metadata; run `qel package sync`\n"
        "broken/app/.qel/source/script.md:1:1: error: source md Source fence labels do not "
        "resolve to a known language: `cobol`\n"
        "broken/app/.qel/source/sections.py.md:1:1: error: source md requires ## Contract\n"
        "broken/app/.qel/source/split.py.md:18:1: error: source md must not contain generated "
        "test code in ## Test\n"
        "broken/app/.qel/source/tables.py.md:14:1: warning: legacy table metadata in ## Exports "
        "is deprecated\n"
        "broken/app/.qel/source/tables.py.md:16:1: error: export `parse` requires a matching H5 "
        "shared definition\n"
        "broken/app/.qel/source/tables.py.md:20:1: warning: legacy table metadata in ## Imports "
        "is deprecated\n"
        "broken/app/.qel/source/tables.py.md:22:1: error: import `sections` requires a Markdown "
        "Reference link\n"
        "broken/app/.qel/test/test_sections.py.md:1:1: error: test md requires ## Cases\n"
        "broken/nometa/qel.config.toml:1:1: error: enabled package requires a recognized "
        "package manager metadata file: " +
        nometa +
        "\n"
        "broken/qel.config.toml:6:15: error: unsupported link policy `wiki`\n"
        "checked 8 documents and 3 config files in 1 package: 11 errors, 3 warnings\n";
    EXPECT_EQ(run.out, expected);
}

TEST(CheckCommand, PathsFollowTheSpellingOfTheDirectory) {
    // No directory means the current one; repeating a root checks it once.
    CommandResult here = run_server_command({"check"}, examples_dir() / "broken");
    // Three spellings of one directory. The output must equal that of the plain run, summary
    // included, so neither the findings nor the counts may be tripled.
    CommandResult twice =
        run_server_command({"check", ".", "./", "../broken"}, examples_dir() / "broken");
    EXPECT_EQ(here.status, 1);
    std::vector<std::string> lines = lines_of(here.out);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test. Run from inside
    // `broken`, the paths carry neither a `broken/` nor a `./` prefix.
    EXPECT_EQ(lines[0].rfind("app/.qel/descriptors/languages/ruby.toml:1:1: error: ", 0), 0u)
        << here.out;
    EXPECT_EQ(twice.out, here.out);
    EXPECT_EQ(twice.status, 1);
}

TEST(CheckCommand, JsonFormatIsOneArrayOfTheSameFindings) {
    CommandResult text = run_server_command({"check", "broken"}, examples_dir());
    CommandResult json =
        run_server_command({"check", "--format", "json", "broken"}, examples_dir());
    EXPECT_EQ(json.status, 1);
    Json records = Json::parse(json.out);
    ASSERT_TRUE(records.is_array());
    std::vector<std::string> lines = lines_of(text.out);
    // This must be an ASSERT: the loop below indexes `lines` with the positions of `records`.
    ASSERT_EQ(records.size() + 1, lines.size()); // the text ends with the summary line
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& r = records[i];
        std::vector<std::string> keys;
        for (const auto& [key, value] : r.items()) {
            keys.push_back(key);
        }
        // The expected order is not alphabetical, so this holds only while both the server's
        // output and the Json type keep members in the order they were written.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"path", "line", "column", "severity", "message"}));
        // Rebuilds the text form of a record. A finding without a position has null for line and
        // column in JSON, while the text form prints 1:1 for it, hence the fallback to 1.
        std::string shown = r["path"].get<std::string>() + ":" +
                            std::to_string(r["line"].is_null() ? 1 : r["line"].get<int>()) + ":" +
                            std::to_string(r["column"].is_null() ? 1 : r["column"].get<int>()) +
                            ": " + r["severity"].get<std::string>() + ": " +
                            r["message"].get<std::string>();
        EXPECT_EQ(shown, lines[i]);
    }
    EXPECT_EQ(records[1], Json::parse(R"({"path": "broken/app/.qel/source/fences.py.md",
        "line": 17, "column": 4, "severity": "warning",
        "message": "code block language `js` may not match file language `py`"})"));
    EXPECT_EQ(records[0]["line"], nullptr);

    CommandResult clean =
        run_server_command({"check", "--format=json", "workspace"}, examples_dir());
    EXPECT_EQ(clean.status, 0);
    // A run without findings still prints a valid document, the empty array, rather than nothing.
    // This call also covers the `--format=json` spelling.
    EXPECT_EQ(Json::parse(clean.out), Json::array());
}

TEST(CheckCommand, UsageErrorsExitTwoWithoutServing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"serve", "now"},
        {"--stdio", "--verbose"},
        {"check", "--format", "xml", "workspace"},
        {"check", "--strict"},
    };
    for (const auto& args : cases) {
        // Standard input stays open: a process that started serving would never end.
        CommandResult run = run_server_command(args, examples_dir(), {}, std::chrono::seconds(10));
        std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(run.status, 2) << shown;
        // Usage errors leave standard output empty, so a consumer of the findings never reads the
        // usage text as data.
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err.rfind("qel-lsp: ", 0), 0u) << shown << run.err;
        EXPECT_NE(run.err.find("usage: qel-lsp"), std::string::npos) << shown;
    }
}

TEST(CheckCommand, UnreadableRootsExitTwo) {
    TempDir dir;
    dir.write("plain-file", "not a directory");
    for (std::string root : {"missing", "plain-file"}) {
        CommandResult run = run_server_command({"check", "--format", "json", root}, dir.path());
        EXPECT_EQ(run.status, 2) << root;
        EXPECT_EQ(run.out, "") << root;
        // A missing path and a plain file give the same message. Even with JSON requested,
        // standard output stays empty instead of holding `[]`, so callers can tell an unreadable
        // root from a clean one.
        EXPECT_EQ(run.err, "qel-lsp: cannot read directory `" + root + "`: not a directory\n");
    }
}

TEST(CheckCommand, VersionIsTheIdentityOfTheInitializeReplyAndHelpShowsUsage) {
    LspProcess server;
    Json info = server.initialize()["serverInfo"];
    CommandResult version = run_server_command({"--version"}, examples_dir());
    EXPECT_EQ(version.status, 0);
    // The expected text is taken from a running server, so a version bump needs no edit here, but
    // the two sources may not drift apart.
    EXPECT_EQ(version.out,
              info["name"].get<std::string>() + " " + info["version"].get<std::string>() + "\n");

    CommandResult help = run_server_command({"--help"}, examples_dir());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qel-lsp", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(CheckCommand, StdioFlagStartsTheServer) {
    LspProcess server({"--stdio"});
    Json result = server.initialize();
    EXPECT_EQ(result["serverInfo"]["name"], "qel-lsp");
    // LSP gives exit status 0 only when `shutdown` came before `exit`; the reply is awaited first
    // to keep that order plain.
    server.request(2, "shutdown", nullptr);
    server.wait_response(2);
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(), 0);
}

// What check prints is what an editor sees when it opens the same document.
TEST(CheckCommand, TheServerPublishesTheSameFindings) {
    struct Case {
        std::string root;
        std::string doc;
        std::vector<std::string> messages;
    };
    // The two clean documents expect an empty list, which still has to be published: a server that
    // stays silent fails at the wait below.
    const Case cases[] = {
        {"workspace", "greeter/.qel/source/greeter/greeting.py.md", {}},
        {"workspace", "units/.qel/source/format.ts.md", {}},
        {"broken", "app/.qel/source/sections.py.md", {"source md requires ## Contract"}},
    };
    for (const Case& c : cases) {
        fs::path root = examples_dir() / c.root;
        // Each case gets its own server, so the first publication read belongs to the one document
        // opened in it.
        LspProcess server;
        server.initialize({{"rootUri", rpc::path_to_uri(root).value()}});
        std::ifstream in(root / c.doc);
        std::stringstream text;
        text << in.rdbuf();
        std::string uri = rpc::path_to_uri(root / c.doc).value();
        server.notify(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", uri}, {"languageId", "markdown"}, {"version", 1}, {"text", text.str()}}}});
        std::optional<Json> pub = server.wait_notification("textDocument/publishDiagnostics");
        ASSERT_TRUE(pub) << c.doc;
        EXPECT_EQ((*pub)["params"]["uri"], uri);
        std::vector<std::string> messages;
        for (const Json& d : (*pub)["params"]["diagnostics"]) {
            messages.push_back(d["message"].get<std::string>());
        }
        EXPECT_EQ(messages, c.messages) << c.doc;
    }
}

// A broken descriptor is met by every descriptor scope of a reindex; the log names it once per
// reindex, as a warning.
TEST(DescriptorProblems, AreLoggedOncePerReindex) {
    // The server works on a copy, so anything it may write under its root stays out of the
    // examples.
    TempDir dir;
    fs::copy(examples_dir() / "broken", dir.path(), fs::copy_options::recursive);
    LspProcess server;
    server.initialize({{"rootUri", rpc::path_to_uri(dir.path()).value()}});
    fs::path doc = dir.path() / "app/.qel/source/sections.py.md";
    std::string uri = rpc::path_to_uri(doc).value();
    std::string text = "# sections\n\n## Purpose\n\nx\n";
    server.notify("textDocument/didOpen",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", "markdown"}, {"version", 1}, {"text", text}}}});
    // The publication caused by opening is consumed before the save is sent. Otherwise the second
    // wait could be satisfied by it, and the log might be read before the save was handled.
    ASSERT_TRUE(server.wait_notification("textDocument/publishDiagnostics"));
    server.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}, {"text", text}});
    ASSERT_TRUE(server.wait_notification("textDocument/publishDiagnostics"));
    server.request(9, "shutdown", nullptr);
    server.wait_response(9);

    std::string log = server.stderr_text();
    std::string descriptor = (dir.path() / "app/.qel/descriptors/languages/ruby.toml").string();
    // The session is expected to reindex twice, which the `indexed 1 packages` count at the end
    // confirms. Two mentions therefore mean one per reindex, however many scopes met the
    // descriptor.
    EXPECT_EQ(count_of(log, "failed to parse language descriptor"), 2u) << log;
    // Matches the full warning with its path. As this count equals the looser one above, no
    // mention of the problem exists in another form or at another level.
    EXPECT_EQ(count_of(log, " warning qel_lsp: " + descriptor +
                                ": failed to parse language descriptor: missing field `files`\n"),
              2u)
        << log;
    EXPECT_EQ(count_of(log, "indexed 1 packages"), 2u) << log;
}

} // namespace
} // namespace qel::testing
