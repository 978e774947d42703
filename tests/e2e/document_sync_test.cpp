/*
 * Drives a server process with the document notifications an editor sends (open, change, save,
 * close) and checks the diagnostics it publishes in return. Each test builds a Session, which
 * copies the basic fixture and performs the initialize handshake, then sends notifications and
 * reads publications one at a time. Reading a publication uses it up, and opening or editing one
 * document can bring one for another open document as well. A test therefore has to read as many
 * as the server sends, or skip by URI, before it looks at the next step. Where the log matters,
 * shutdown is answered before stderr is read.
 */
#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"
#include "support/workspace_copy.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(QEL_FIXTURES_DIR) / name;
}

// The next publication, whichever document it is for.
Json next_publication(LspProcess& server) {
    std::optional<Json> note = server.wait_notification("textDocument/publishDiagnostics");
    if (!note) {
        // ADD_FAILURE records the failure but does not leave the function, so a value still has to
        // be returned.
        ADD_FAILURE() << "no publication arrived";
        return Json::object();
    }
    // Checked here so that it holds for each publication a test reads through this helper.
    EXPECT_FALSE((*note)["params"].contains("version"));
    return (*note)["params"];
}

// Keeps the server's order, so comparing the result with a vector checks the order of the findings
// as well as their wording.
std::vector<std::string> messages(const Json& publication) {
    std::vector<std::string> out;
    for (const Json& d : publication["diagnostics"]) {
        out.push_back(d["message"].get<std::string>());
    }
    return out;
}

// Members are built in order and destroyed in reverse: the workspace copy exists before the
// constructor hands its URI to the server, and the server goes before the copy does. Keep `ws`
// ahead of `server`.
struct Session {
    WorkspaceCopy ws{fixture("basic")};
    LspProcess server;
    Session() { server.initialize({{"rootUri", ws.uri("")}}); }

    // Without a text the document is opened as it is on disk. The result is the first publication
    // to arrive, which need not be the opened document's when others are open too.
    Json open(const std::string& relative, std::optional<std::string> text = std::nullopt) {
        server.notify("textDocument/didOpen",
                      open_params(ws.uri(relative), text.value_or(ws.text(relative))));
        return next_publication(server);
    }
};

TEST(DocumentSync, OpeningASourceDocumentPublishesItsFindings) {
    Session s;
    std::string broken = "# x\n\n## Source\n\n```ts\nlet a = 1;\n```\n";
    s.ws.dir.write("app/.qel/source/broken.ts.md", broken);
    Json pub = s.open("app/.qel/source/broken.ts.md", broken);
    EXPECT_EQ(pub["uri"], s.ws.uri("app/.qel/source/broken.ts.md"));
    std::vector<std::string> found = messages(pub);
    // The text has only ## Source, so both other required sections are reported, Purpose before
    // Contract.
    EXPECT_EQ(found, (std::vector<std::string>{"source md requires ## Purpose",
                                               "source md requires ## Contract"}))
        << pub.dump();
    for (const Json& d : pub["diagnostics"]) {
        EXPECT_EQ(d["source"], "qel");
        EXPECT_EQ(d["range"]["start"], d["range"]["end"]);
    }
}

TEST(DocumentSync, EditingRepublishesTheOpenDocumentsOfThePackageInUriOrder) {
    Session s;
    s.open("app/.qel/source/util.ts.md");
    s.open("app/.qel/source/main.ts.md");
    next_publication(s.server); // main's open revalidates util as well
    std::string edited = s.ws.text("app/.qel/source/util.ts.md");
    // 11 is the length of `## Contract`. Only the heading changes; the text below it stays and now
    // belongs to Notes.
    edited.replace(edited.find("## Contract"), 11, "## Notes");
    // Neither change has a range, so each replaces the whole text and the last one wins. Had
    // `ignored` been kept, Purpose would be missing too.
    s.server.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", s.ws.uri("app/.qel/source/util.ts.md")}, {"version", 2}}},
         {"contentChanges", {{{"text", "ignored"}}, {{"text", edited}}}}});
    Json first = next_publication(s.server);
    Json second = next_publication(s.server);
    // main was not edited, but it is open in the same package, and its URI sorts before util's.
    EXPECT_EQ(first["uri"], s.ws.uri("app/.qel/source/main.ts.md"));
    EXPECT_EQ(second["uri"], s.ws.uri("app/.qel/source/util.ts.md"));
    std::vector<std::string> found = messages(second);
    EXPECT_EQ(found, std::vector<std::string>{"source md requires ## Contract"}) << second.dump();
}

TEST(DocumentSync, IncrementalEditsGiveTheFindingsOfTheWholeText) {
    Session s;
    const std::string uri = s.ws.uri("app/.qel/source/util.ts.md");
    s.open("app/.qel/source/util.ts.md");
    auto range = [](int l0, int c0, int l1, int c1) {
        return Json{{"start", {{"line", l0}, {"character", c0}}},
                    {"end", {{"line", l1}, {"character", c1}}}};
    };
    // util is the only open document in this test, so one publication is read per change.
    auto change = [&](int version, Json changes) {
        s.server.notify("textDocument/didChange",
                        {{"textDocument", {{"uri", uri}, {"version", version}}},
                         {"contentChanges", std::move(changes)}});
        return next_publication(s.server);
    };
    // Columns count UTF-16 units: the emoji is two of them, "é" one. The link's finding is
    // placed after both, so a column counted in bytes or code points would move it.
    change(2, {{{"range", range(4, 0, 4, 0)}, {"text", "Voir 😀 é [[nowhere]] "}},
               {{"range", range(6, 0, 6, 11)}, {"text", "## Notes"}}});
    Json incremental = change(3, {{{"range", range(7, 0, 9, 0)}, {"text", ""}},
                                  {{"range", range(4, 10, 4, 10)}, {"text", "x"}}});

    std::string expected = s.ws.text("app/.qel/source/util.ts.md");
    expected.replace(expected.find("## Contract"), 11, "## Notes");
    // 38 is the sentence's 36 characters and the newline on either side of it, the same two lines
    // the ranged edit removed.
    expected.erase(expected.find("\nPure functions without side effects.\n"), 38);
    expected.insert(expected.find("Small arithmetic"), "Voir 😀 é x[[nowhere]] ");
    Json whole = change(4, {{{"text", expected}}});

    // Compares the diagnostics whole, so ranges must agree as well as messages.
    EXPECT_EQ(incremental["diagnostics"], whole["diagnostics"]) << incremental.dump();
    std::vector<std::string> found = messages(whole);
    EXPECT_NE(std::find(found.begin(), found.end(), "source md requires ## Contract"), found.end())
        << whole.dump();
    EXPECT_GE(found.size(), 2u) << whole.dump(); // the broken link's finding as well
}

TEST(DocumentSync, ADocumentNotSavedYetIsNoReadFailure) {
    Session s;
    s.open("app/.qel/source/util.ts.md");
    // Only the editor has this document. Opening it revalidates both open documents of the
    // package, in either order.
    const std::string draft = s.ws.uri("app/.qel/source/draft.ts.md");
    std::map<std::string, std::vector<std::string>> found;
    Json first = s.open(
        "app/.qel/source/draft.ts.md",
        "# draft\n\n## Purpose\n\nA draft.\n\n## Source\n\n```ts\nexport const x = 1;\n```\n");
    Json second = next_publication(s.server);
    for (const Json& pub : {first, second}) {
        found[pub["uri"].get<std::string>()] = messages(pub);
    }
    EXPECT_EQ(found[draft], std::vector<std::string>{"source md requires ## Contract"});
    EXPECT_EQ(found[s.ws.uri("app/.qel/source/util.ts.md")], std::vector<std::string>{});
}

TEST(DocumentSync, ClosingPublishesAnEmptyListFirst) {
    Session s;
    s.open("app/.qel/source/util.ts.md");
    s.server.notify("textDocument/didClose",
                    {{"textDocument", {{"uri", s.ws.uri("app/.qel/source/util.ts.md")}}}});
    Json pub = next_publication(s.server);
    EXPECT_EQ(pub["uri"], s.ws.uri("app/.qel/source/util.ts.md"));
    EXPECT_TRUE(pub["diagnostics"].empty());
}

TEST(DocumentSync, SavingAnAuthoringDocumentReindexesTheWorkspace) {
    Session s;
    s.open("app/.qel/source/util.ts.md");
    s.server.notify("textDocument/didSave",
                    {{"textDocument", {{"uri", s.ws.uri("app/.qel/source/util.ts.md")}}},
                     {"text", s.ws.text("app/.qel/source/util.ts.md")}});
    next_publication(s.server);
    s.server.request(9, "shutdown", nullptr);
    s.server.wait_response(9);
    std::string log = s.server.stderr_text();
    std::size_t first = log.find("indexed 1 packages");
    // Must stop the test: npos + 1 wraps to 0, and the search below would start over from the
    // beginning.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("indexed 1 packages", first + 1), std::string::npos) << log;
}

TEST(DocumentSync, ConfigurationFileGetsConfigurationFindings) {
    Session s;
    Json pub = s.open("app/qel.config.toml", "[package]\nenabled = \"yes\"\n");
    // Opening the configuration reindexes and republishes it with its own findings.
    while (pub["uri"] != s.ws.uri("app/qel.config.toml")) {
        pub = next_publication(s.server);
    }
    EXPECT_EQ(messages(pub), std::vector<std::string>{"config `enabled` must be a boolean"})
        << pub.dump();

    // The same URI is opened again without a close in between, and the findings must be those of
    // the new text.
    Json broken = s.open("app/qel.config.toml", "[package\n");
    while (broken["uri"] != s.ws.uri("app/qel.config.toml")) {
        broken = next_publication(s.server);
    }
    ASSERT_EQ(broken["diagnostics"].size(), 1u);
    // rfind from position 0 can match only at the start, which makes this a prefix test; the
    // parser's own wording after it is left open.
    EXPECT_EQ(broken["diagnostics"][0]["message"].get<std::string>().rfind("TOML parse error: ", 0),
              0u);
}

TEST(DocumentSync, SkippedPackagesAreLoggedAndTheirDocumentsGetNoFindings) {
    Session s;
    // In an enabled package the unclosed fence and the missing sections would all be findings.
    Json pub = s.open("disabled/.qel/source/x.ts.md", "## Source\n```ts\nunclosed\n");
    EXPECT_TRUE(pub["diagnostics"].empty()) << pub.dump();
    s.server.request(9, "shutdown", nullptr);
    s.server.wait_response(9);
    std::string log = s.server.stderr_text();
    EXPECT_NE(log.find("enabled package requires a recognized package manager metadata file: " +
                       s.ws.path("nometa").string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("indexed 1 packages"), std::string::npos) << log;
}

TEST(DocumentSync, UntitledDocumentsAreIgnored) {
    Session s;
    s.server.notify("textDocument/didOpen", open_params("untitled:Untitled-1", "## Source\n```"));
    // Serves as a barrier: once this later request is answered, the short wait below is enough to
    // show that nothing was published. The reply itself does not matter.
    s.server.request(3, "textDocument/rename", Json::object());
    s.server.wait_response(3);
    EXPECT_FALSE(s.server.wait_notification("textDocument/publishDiagnostics",
                                            std::chrono::milliseconds(300)));
}

} // namespace
} // namespace qel::testing
