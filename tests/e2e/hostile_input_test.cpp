// Input an editor should never send, or a workspace nobody should have: the server answers or
// logs, never dies, and serves the next message.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"
#include "support/workspace_copy.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// A copy of the basic fixture workspace.
struct Workspace : WorkspaceCopy {
    Workspace() : WorkspaceCopy(fs::path(QEL_FIXTURES_DIR) / "basic") {}
};

// The length counts bytes, not characters, so even a body with broken UTF-8 arrives whole and the
// next message starts where the server expects it. A refusal is then about the body, not the
// framing.
std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The server is still there: a request gets its answer.
void expect_still_serving(LspProcess& server, int id) {
    // The id must be one the session has not used yet, because the reply is picked out by id
    // alone.
    server.request(id, "workspace/symbol", {{"query", ""}});
    Json reply = server.wait_response(id);
    EXPECT_TRUE(reply.contains("result")) << reply.dump();
}

// Has to be the last step of a test: the process is gone afterwards. The shutdown reply is awaited
// before `exit` is sent, and the string id cannot collide with the integer ids the tests use.
void expect_clean_exit(LspProcess& server) {
    server.request("bye", "shutdown", nullptr);
    server.wait_response("bye");
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
}

// The brackets balance, so the body is well-formed JSON and only its depth, 100,000 levels in
// 200,000 bytes, is unusual. It carries no id to wait for, so the test takes the next message the
// server sends and expects that to be the error.
TEST(HostileInput, DeeplyNestedArraysAreRefusedAndTheNextMessageServed) {
    LspProcess server;
    server.initialize();
    server.send_raw(frame(std::string(100000, '[') + std::string(100000, ']')));
    std::optional<Json> error = server.read_message();
    ASSERT_TRUE(error.has_value());
    ASSERT_TRUE(error->contains("error")) << error->dump();
    expect_still_serving(server, 2);
    expect_clean_exit(server);
}

TEST(HostileInput, WrongTypedParamsForEveryMethodAreAnsweredNeverFatal) {
    Workspace ws;
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    const std::string uri = ws.uri("app/.qel/source/util.ts.md");
    // Opened properly first, so that the shapes below that carry this URI name a document the
    // server has been sent, with only the fields around it mistyped.
    server.notify("textDocument/didOpen", open_params(uri, ws.text("app/.qel/source/util.ts.md")));

    // The mistakes move inwards: params that are no object, then members of the wrong type, then
    // wrong types one level down, then a valid URI among bad neighbours. 1e300 is a valid JSON
    // number that fits no integer type, and -4 is a line no document has.
    const Json bad_params[] = {
        Json::array({1, 2}),
        "text",
        Json::object({{"textDocument", 5}, {"position", "here"}}),
        Json::object(
            {{"textDocument", {{"uri", 7}}}, {"position", {{"line", "one"}, {"character", -1}}}}),
        Json::object({{"textDocument", {{"uri", uri}}},
                      {"position", {{"line", -4}, {"character", 1e300}}},
                      {"range", "all"},
                      {"context", 3},
                      {"query", Json::array()},
                      {"command", Json::object()},
                      {"arguments", "none"}}),
        Json::object({{"textDocument", {{"uri", uri}, {"version", "two"}, {"text", 9}}},
                      {"contentChanges", {{{"text", Json::array()}}}},
                      {"changes", {{{"uri", 1}, {"type", "deleted"}}}},
                      {"text", 4}}),
    };
    const char* requests[] = {
        "textDocument/completion", "textDocument/hover",          "textDocument/definition",
        "textDocument/references", "textDocument/documentSymbol", "workspace/symbol",
        "textDocument/codeAction", "workspace/executeCommand",    "textDocument/formatting",
        "textDocument/rename",
    };
    const char* notifications[] = {
        "initialized",          "textDocument/didOpen",  "textDocument/didChange",
        "textDocument/didSave", "textDocument/didClose", "workspace/didChangeWatchedFiles",
        "$/cancelRequest",
    };
    int id = 100;
    for (const Json& params : bad_params) {
        SCOPED_TRACE(params.dump());
        // Notifications get no reply, so a crash here shows up at the next request. They go first
        // in each round, which means the requests also run after a `didClose` with the same
        // params.
        for (const char* method : notifications) {
            server.notify(method, params);
        }
        for (const char* method : requests) {
            SCOPED_TRACE(method);
            // Ids start at 101, and each round takes eleven: ten for the requests and one for the
            // check that closes it, so the first round ends at 111.
            server.request(++id, method, params);
            Json reply = server.wait_response(id);
            bool answered =
                reply.contains("error") || (reply.contains("result") && !reply.contains("error"));
            EXPECT_TRUE(answered) << reply.dump();
            if (reply.contains("error")) {
                // -32603 is JSON-RPC's internal error. Refusing the params is fine, but the
                // refusal must not be reported as a failure inside the server.
                EXPECT_NE(reply["error"]["code"], -32603) << reply.dump();
            }
        }
        expect_still_serving(server, ++id);
    }
    expect_clean_exit(server);
}

// A change must not open a document as a side effect. The text sent has an unclosed fence, and the
// hover afterwards has to give a null result, not an error and not content from that text.
TEST(HostileInput, ChangeForADocumentNeverOpenedIsHarmless) {
    Workspace ws;
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    server.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", ws.uri("app/.qel/source/ghost.ts.md")}, {"version", 3}}},
         {"contentChanges", {{{"text", "## Source\n```ts\nunclosed\n"}}}}});
    expect_still_serving(server, 2);
    server.request(3, "textDocument/hover",
                   {{"textDocument", {{"uri", ws.uri("app/.qel/source/ghost.ts.md")}}},
                    {"position", {{"line", 0}, {"character", 0}}}});
    Json hover = server.wait_response(3);
    ASSERT_TRUE(hover.contains("result")) << hover.dump();
    EXPECT_TRUE(hover["result"].is_null()); // still not open
    expect_clean_exit(server);
}

// Size is tried in two ways: many bytes in lines of ordinary length, and very many tiny lines.
// Each case gets a fresh server and workspace, so neither inherits the other's memory or state.
TEST(HostileInput, HugeDocumentsAreServed) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string line(99, 'w');
    line += '\n';
    std::string fifty_mb = "# big\n\n## Purpose\n\n";
    // Each line is 100 bytes with its newline. The heading takes 19 bytes, so the loop adds
    // 524,288 lines and stops at 52,428,819 bytes, just past the limit of 52,428,800.
    while (fifty_mb.size() < 50u * 1024 * 1024) {
        fifty_mb += line;
    }
    // Two bytes a line make this only about 2 MB, so the load is in the line count. The fence is
    // never closed, which puts all the lines inside one code block.
    std::string million_lines = "# lines\n\n## Source\n\n```ts\n";
    for (int i = 0; i < 1000000; ++i) {
        million_lines += "x\n";
    }
    const Case cases[] = {{"50 MB", std::move(fifty_mb)},
                          {"1,000,000 lines", std::move(million_lines)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        LspProcess server;
        server.initialize({{"rootUri", ws.uri("")}});
        const std::string uri = ws.uri("app/.qel/source/big.ts.md");
        server.notify("textDocument/didOpen", open_params(uri, c.text));
        server.request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
        Json symbols = server.wait_response(2, std::chrono::seconds(120));
        // Only the start of the reply is printed on failure, since the symbols of such a document
        // could flood the test log.
        EXPECT_TRUE(symbols.contains("result")) << symbols.dump().substr(0, 500);
        std::optional<Json> pub =
            server.wait_notification("textDocument/publishDiagnostics", std::chrono::seconds(120));
        ASSERT_TRUE(pub.has_value());
        EXPECT_EQ((*pub)["params"]["uri"], uri);
        expect_still_serving(server, 3);
        expect_clean_exit(server);
    }
}

TEST(HostileInput, InvalidUtf8InADocumentMessageIsRefusedAndTheNextMessageServed) {
    Workspace ws;
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    // Put together as raw bytes so that the text can hold what is not UTF-8: C3 opens a two-byte
    // sequence but 28 does not continue it, and FF and FE occur nowhere in UTF-8. The `\n` inside
    // the raw string stays a two-character JSON escape, so the encoding is the only thing wrong.
    std::string body =
        R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
        ws.uri("app/.qel/source/bad.ts.md") +
        R"(","languageId":"markdown","version":1,"text":"## Purpose\n)" +
        std::string("caf\xc3\x28 \xff\xfe") + R"("}}})";
    server.send_raw(frame(body));
    expect_still_serving(server, 2);
    // `didOpen` is a notification, so the refusal is looked for in the log. The request above
    // comes first because its reply gives the server time to have read the bad message.
    EXPECT_NE(server.stderr_text().find("error"), std::string::npos) << server.stderr_text();
    expect_clean_exit(server);
}

// A document whose URI names bytes that are not UTF-8 (as a file name on disk may).
TEST(HostileInput, NonUtf8FileNameInADocumentUriIsServed) {
    Workspace ws;
    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    // The escapes are appended by hand to the URI of the directory. The diagnostics must carry the
    // same string back, because an editor matches them to its document by URI.
    std::string uri = ws.uri("app/.qel/source") + "/bad%FF%FE.ts.md";
    server.notify("textDocument/didOpen", open_params(uri, "## Source\n```ts\nunclosed\n"));
    std::optional<Json> pub = server.wait_notification("textDocument/publishDiagnostics");
    ASSERT_TRUE(pub.has_value()) << server.stderr_text();
    EXPECT_EQ((*pub)["params"]["uri"], uri);
    expect_still_serving(server, 2);
    server.request(3, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
    EXPECT_TRUE(server.wait_response(3).contains("result"));
    expect_clean_exit(server);
}

TEST(HostileInput, StrangeWorkspacesAreIndexedOrLoggedAndServed) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever they
        // change goes through the workspace passed in.
        void (*prepare)(Workspace&);
        bool root_exists;
    };
    const Case cases[] = {
        {"invalid UTF-8 in file names",
         [](Workspace& ws) {
             // Linux takes any bytes in a name except a slash and NUL, so such files can exist.
             // The last one also links to a target that is the same invalid byte.
             ws.dir.write("app/.qel/source/caf\xc3\x28.ts.md", "## Purpose\n\nx\n");
             ws.dir.write("app/.qel/source/\xff\xfe/inner.ts.md", "## Purpose\n\nx\n");
             ws.dir.write("app/.qel/test/\xff.ts.md", "## Covers\n\n- [[\xff]]\n");
         },
         true},
        {"symbolic-link loops",
         [](Workspace& ws) {
             // A relative target is resolved from the link's own directory, so `up` is `app/.qel`,
             // and `up/source/up` leads there again without end. `loop-a.ts.md` and `loop-b` point
             // at each other, so opening either one fails.
             fs::create_directory_symlink("..", ws.path("app/.qel/source/up"));
             fs::create_directory_symlink(ws.path("app"), ws.path("app/.qel/source/again"));
             fs::create_symlink("loop-b", ws.path("app/.qel/source/loop-a.ts.md"));
             fs::create_symlink("loop-a.ts.md", ws.path("app/.qel/source/loop-b"));
             fs::create_directory_symlink(ws.path("app"), ws.path("app/self"));
         },
         true},
        // The system reads a name only up to a NUL byte: `vendor\0x/languages` would be
        // listed as `vendor`, again and again under ever longer names.
        {"a NUL byte in descriptor source paths",
         [](Workspace& ws) {
             ws.dir.mkdir("app/vendor/languages/nested");
             ws.dir.write("app/.qel/descriptor-sources.toml",
                          "[[sources]]\nid = \"g\"\nkind = \"global\"\npath = "
                          "\"vendor\\u0000x\"\n[[sources]]\nid = \"l\"\npath = "
                          "\"vendor\\u0000y\"\n[[sources]]\nid = \"r\"\nurl = \"u\"\n");
             ws.dir.write("app/.qel/descriptor-sources.lock",
                          "[[sources]]\nid = \"r\"\nresolved_path = \"vendor\\u0000z\"\n");
         },
         true},
        {"a root that does not exist", [](Workspace&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        c.prepare(ws);
        // Only the root is missing in the last case. The document opened below still lies in the
        // copied workspace, outside the root the server was given.
        std::string root = c.root_exists ? ws.uri("") : ws.uri("") + "/no/such/root";
        LspProcess server;
        server.initialize({{"rootUri", root}});
        const std::string uri = ws.uri("app/.qel/source/util.ts.md");
        server.notify("textDocument/didOpen",
                      open_params(uri, ws.text("app/.qel/source/util.ts.md")));
        std::optional<Json> pub =
            server.wait_notification("textDocument/publishDiagnostics", std::chrono::seconds(60));
        ASSERT_TRUE(pub.has_value()) << server.stderr_text();
        expect_still_serving(server, 2);
        server.request(
            3, "textDocument/definition",
            {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}});
        EXPECT_TRUE(server.wait_response(3).contains("result"));
        expect_clean_exit(server);
    }
}

} // namespace
} // namespace qel::testing
