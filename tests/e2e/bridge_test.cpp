// The qel.* commands over the real binary, on the fixture package's generation plan.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"
#include "support/workspace_copy.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets its own server process and its own copy of the basic fixture, so nothing one test
// does reaches another. Members are destroyed in reverse order of declaration: with server after
// dir, the LspProcess goes before the directory it was pointed at.
struct BridgeSession {
    TempDir dir;
    LspProcess server;
    int next_id = 1;

    BridgeSession() {
        // The copy has to be complete before initialize names the directory as root, so that the
        // server finds the package there from its first look.
        fs::copy(fs::path(QEL_FIXTURES_DIR) / "basic", dir.path(), fs::copy_options::recursive);
        server.initialize({{"rootUri", uri("")}});
    }
    // An empty relative path gives the root of the copy itself, which is how the constructor names
    // the workspace.
    std::string uri(const std::string& relative) const {
        return rpc::path_to_uri(dir.path() / relative).value();
    }
    // Here arguments is the whole LSP arguments array, not one argument. Callers therefore wrap
    // their object in one more pair of braces, and pass Json::array() for a command without
    // arguments.
    Json command(const std::string& name, const Json& arguments) {
        int id = next_id++;
        server.request(id, "workspace/executeCommand",
                       {{"command", name}, {"arguments", arguments}});
        return server.wait_response(id);
    }
    // Sends the params as raw text, so an object may repeat a key.
    Json raw_command(const std::string& params_text) {
        // Ids come from the counter that command() uses, so the two can be mixed in one session
        // and a reply still matches a single request.
        int id = next_id++;
        // The text is spliced in without parsing: a Json object holds one value per key, so
        // building the params as Json would drop the repetition.
        std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                           R"(,"method":"workspace/executeCommand","params":)" + params_text + "}";
        // Content-Length counts the bytes of the body alone, which is what size() gives. The blank
        // line ends the header, and a wrong count would make the server misread where the message
        // stops.
        server.send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return server.wait_response(id);
    }
};

Json position(int line, int character) {
    return {{"line", line}, {"character", character}};
}
// As in LSP, lines and characters count from 0 and the end is exclusive: range(3, 2, 3, 8) covers
// the six characters 2 to 7.
Json range(int l1, int c1, int l2, int c2) {
    return {{"start", position(l1, c1)}, {"end", position(l2, c2)}};
}

TEST(Bridge, MarkdownPositionsAndGeneratedRangesMapBothWays) {
    BridgeSession s;
    const std::string markdown = s.uri("app/.qel/source/util.ts.md");
    const std::string generated = s.uri("app/src/util.ts");

    // Markdown line 18 (0-based 17) holds the first code line; the generated file starts with
    // its header line and a blank line.
    Json resolved = s.command("qel.resolveGeneratedPosition",
                              {{{"markdown_uri", markdown}, {"position", position(17, 4)}}});
    // This must come before the lookups: on a non-const Json, operator[] inserts a null for a
    // missing key, so an error reply would otherwise show up as an odd null.
    ASSERT_TRUE(resolved.contains("result")) << resolved.dump();
    EXPECT_EQ(resolved["result"]["uri"], generated) << resolved.dump();
    EXPECT_EQ(resolved["result"]["range"]["start"], position(2, 4)) << resolved.dump();

    Json back =
        s.command("qel.remapGeneratedRange", {{{"uri", generated}, {"range", range(3, 2, 3, 8)}}});
    ASSERT_TRUE(back.contains("result")) << back.dump();
    EXPECT_EQ(back["result"]["uri"], markdown);
    EXPECT_EQ(back["result"]["range"], range(18, 2, 18, 8)) << back.dump();

    // The header line maps nowhere.
    Json header =
        s.command("qel.remapGeneratedRange", {{{"uri", generated}, {"range", range(0, 0, 0, 1)}}});
    EXPECT_TRUE(header["result"].is_null()) << header.dump();

    // The same argument written as an array of its fields.
    Json as_array = s.command("qel.remapGeneratedRange",
                              Json::array({Json::array({generated, range(3, 2, 3, 8)})}));
    EXPECT_EQ(as_array["result"], back["result"]) << as_array.dump();
}

TEST(Bridge, LocationsAndEditsOfGeneratedFilesMoveToTheirMarkdown) {
    BridgeSession s;
    const std::string markdown = s.uri("app/.qel/source/util.ts.md");
    const std::string generated = s.uri("app/src/util.ts");
    const std::string elsewhere = s.uri("app/README.md");
    Json locations = s.command("qel.remapGeneratedLocations",
                               {{{"locations",
                                  {{{"uri", generated}, {"range", range(2, 0, 2, 6)}},
                                   {{"uri", elsewhere}, {"range", range(1, 0, 1, 1)}},
                                   {{"uri", generated}, {"range", range(0, 0, 0, 3)}}}}}});
    ASSERT_TRUE(locations["result"].is_array()) << locations.dump();
    // Three locations in, three out, in the same order. The last one lies on the generated header
    // line, which has no Markdown line, and it still keeps its place in the list.
    ASSERT_EQ(locations["result"].size(), 3u) << locations.dump();
    EXPECT_EQ(locations["result"][0]["uri"], markdown);
    EXPECT_EQ(locations["result"][0]["range"], range(17, 0, 17, 6));
    EXPECT_EQ(locations["result"][1]["uri"], elsewhere); // not generated: unchanged

    Json no_edits =
        s.command("qel.remapGeneratedTextEdits", {{{"uri", generated}, {"edits", Json::array()}}});
    // Tells a real null result from an error reply, which has no result and would read as null in
    // the next check.
    ASSERT_TRUE(no_edits.contains("result")) << no_edits.dump();
    EXPECT_TRUE(no_edits["result"].is_null()) << no_edits.dump();
    Json untouched = s.command(
        "qel.remapGeneratedTextEdits",
        {{{"uri", elsewhere}, {"edits", {{{"range", range(1, 0, 1, 1)}, {"newText", "x"}}}}}});
    EXPECT_EQ(untouched["result"]["uri"], elsewhere) << untouched.dump();

    Json document_edits =
        s.command("qel.remapGeneratedTextDocumentEdits",
                  {{{"documents",
                     {{{"uri", generated},
                       {"edits", {{{"range", range(3, 2, 3, 8)}, {"newText", "return"}}}}}}}}});
    ASSERT_TRUE(document_edits.contains("result")) << document_edits.dump();
    ASSERT_TRUE(document_edits["result"].is_array()) << document_edits.dump();
    EXPECT_EQ(document_edits["result"][0]["uri"], markdown) << document_edits.dump();
    EXPECT_EQ(document_edits["result"][0]["edits"][0]["range"], range(18, 2, 18, 8));
}

// A package reached from two workspace roots is listed once per root. The bridge takes the first
// listing that generates a file, the Markdown side the deepest root: after an edit both
// directions must answer from the buffer.
TEST(Bridge, APackageUnderTwoRootsMapsTheEditedBufferBothWays) {
    WorkspaceCopy ws(fs::path(QEL_FIXTURES_DIR) / "basic");
    auto uri = [&](const std::string& relative) { return ws.uri(relative); };
    LspProcess server;
    // Both folders contain the app package, the second being nested in the first. BridgeSession
    // sends a single rootUri, so this test sets up its server by hand.
    server.initialize(
        {{"workspaceFolders",
          {{{"uri", uri("")}, {"name", "ws"}}, {{"uri", uri("app")}, {"name", "app"}}}}});
    const std::string markdown = uri("app/.qel/source/util.ts.md");
    const std::string generated = uri("app/src/util.ts");
    std::string text = ws.text("app/.qel/source/util.ts.md");
    server.notify("textDocument/didOpen", open_params(markdown, text));
    // Notifications get no reply, so a publication is the sign that the server has dealt with the
    // open, and later with the change.
    ASSERT_TRUE(server.wait_notification("textDocument/publishDiagnostics").has_value());
    // Two lines more before the code: its first line moves from 17 to 19 (from 0).
    text.replace(text.find("## Source\n"), 10, "## Source\n\nInserted.\n");
    // A content change without a range replaces the whole document. The file on disk keeps its old
    // text, so disk and buffer now disagree by two lines.
    server.notify("textDocument/didChange", {{"textDocument", {{"uri", markdown}, {"version", 2}}},
                                             {"contentChanges", {{{"text", text}}}}});
    ASSERT_TRUE(server.wait_notification("textDocument/publishDiagnostics").has_value());

    server.request(1, "workspace/executeCommand",
                   {{"command", "qel.resolveGeneratedPosition"},
                    {"arguments", {{{"markdown_uri", markdown}, {"position", position(19, 4)}}}}});
    Json resolved = server.wait_response(1);
    EXPECT_EQ(resolved["result"]["uri"], generated) << resolved.dump();
    EXPECT_EQ(resolved["result"]["range"]["start"], position(2, 4)) << resolved.dump();
    server.request(2, "workspace/executeCommand",
                   {{"command", "qel.remapGeneratedRange"},
                    {"arguments", {{{"uri", generated}, {"range", range(2, 0, 2, 6)}}}}});
    Json back = server.wait_response(2);
    EXPECT_EQ(back["result"]["uri"], markdown) << back.dump();
    // The reverse check: 2 plus 17 is 19, where the disk text would give 17.
    EXPECT_EQ(back["result"]["range"], range(19, 0, 19, 6)) << back.dump();
}

TEST(Bridge, ArgumentErrorsAreInvalidParams) {
    BridgeSession s;
    const std::string generated = s.uri("app/src/util.ts");
    struct Case {
        const char* name;
        Json reply;
        std::string message_start;
    };
    // The requests run here, one after another, while the array is being filled; the loop below
    // just inspects the stored replies.
    const Case cases[] = {
        {"no arguments", s.command("qel.remapGeneratedRange", Json::array()),
         "expected a single command argument"},
        {"two arguments",
         s.command("qel.remapGeneratedRange", {{{"uri", generated}}, {{"uri", generated}}}),
         "expected"},
        {"missing field", s.command("qel.remapGeneratedRange", {{{"uri", generated}}}),
         "failed to decode command arguments: "},
        {"repeated field",
         s.raw_command(
             R"({"command":"qel.remapGeneratedRange","arguments":[{"uri":")" + generated +
             R"(","uri":"x","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}]})"),
         "failed to decode command arguments: "},
    };
    for (const Case& c : cases) {
        // The case is const, and operator[] on a const Json requires the key to exist, so the test
        // must stop here if there is no error.
        ASSERT_TRUE(c.reply.contains("error")) << c.name << " " << c.reply.dump();
        EXPECT_EQ(c.reply["error"]["code"], -32602) << c.name;
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        // Whatever detail follows the prefix is left open.
        EXPECT_EQ(c.reply["error"]["message"].get<std::string>().rfind(c.message_start, 0), 0u)
            << c.name << " " << c.reply.dump();
    }
    Json unknown = s.command("qel.noSuchCommand", Json::array());
    EXPECT_TRUE(unknown.contains("error")) << unknown.dump();
}

TEST(Bridge, ResolvedLanguagesListThePackagesLanguages) {
    BridgeSession s;
    Json reply = s.command("qel.resolvedLanguages", Json::array());
    ASSERT_TRUE(reply["result"].is_array()) << reply.dump();
    ASSERT_EQ(reply["result"].size(), 1u) << reply.dump();
    const Json& info = reply["result"][0];
    EXPECT_EQ(info["id"], "typescript");
    EXPECT_EQ(info["vscode_id"], "typescript");
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items()) {
        keys.push_back(key);
    }
    // Comparing vectors checks the order of the keys as well as their names. The order is not
    // alphabetical (aliases would come before id), so adding, dropping or moving a field in the
    // reply fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "aliases", "match_suffixes", "primary_ext",
                                              "vscode_id", "package_root"}));
}

} // namespace
} // namespace qel::testing
