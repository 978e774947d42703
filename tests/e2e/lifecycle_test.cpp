/*
 * Runs the real server process through its session states and through broken message framing, and
 * checks replies, exit status and log. The first group follows one order: requests before
 * `initialize` are refused, those in the session are answered, those after `shutdown` are refused
 * again, and nothing after `exit` is answered. The second group writes raw bytes and checks that a
 * bad message costs one error reply while the next request is still served. A server process is
 * started for each test or table row, so no state carries over.
 */
#include "support/lsp_process.hpp"

#include <gtest/gtest.h>

namespace qel::testing {
namespace {

// Compared as text with the dumped result, so the order of the members counts as well as their
// values. A change to a capability, a command name or the version has to be made here too.
const char* expected_initialize_result =
    R"({"capabilities":{"textDocumentSync":{"openClose":true,"change":2,"save":{"includeText":true}},"hoverProvider":true,"completionProvider":{"resolveProvider":false,"triggerCharacters":["#","|","`","["]},"definitionProvider":true,"referencesProvider":true,"documentSymbolProvider":true,"workspaceSymbolProvider":true,"codeActionProvider":true,"executeCommandProvider":{"commands":["qel.resolveGeneratedPosition","qel.remapGeneratedLocations","qel.remapGeneratedRange","qel.remapGeneratedTextEdits","qel.remapGeneratedTextDocumentEdits","qel.resolvedLanguages"]}},"serverInfo":{"name":"qel-lsp","version":"0.4.0alpha"}})";

// A missing error is recorded as a failure without ending the test. The 0 returned then matches
// none of the codes the callers expect.
int error_code_of(const Json& response) {
    if (!response.contains("error")) {
        ADD_FAILURE() << "expected an error: " << response.dump();
        return 0;
    }
    return response["error"]["code"].get<int>();
}

TEST(Lifecycle, ScriptedSessionGetsTheCapabilityRecordAndExitsCleanly) {
    LspProcess server({}, {{"QEL_LSP_LOG", "trace"}});
    // The root does not exist, which is why the log is expected to report 0 packages while the
    // session otherwise runs as usual.
    server.request(1, "initialize", {{"rootUri", "file:///nonexistent-qel-root"}});
    Json reply = server.wait_response(1);
    EXPECT_EQ(reply["result"].dump(), expected_initialize_result);
    server.notify("initialized");
    server.request(2, "shutdown", nullptr);
    Json shutdown = server.wait_response(2);
    ASSERT_TRUE(shutdown.contains("result"));
    EXPECT_TRUE(shutdown["result"].is_null());
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(), 0);
    // Looked at after the process has ended, when no more output can be added.
    EXPECT_EQ(server.stray_output(), "");
    std::string log = server.stderr_text();
    for (const char* line : {"qel-lsp initializing", "qel-lsp initialized", "indexed 0 packages",
                             "qel-lsp shutting down"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " missing from:\n" << log;
    }
}

TEST(Lifecycle, GateBeforeAndAfterTheSession) {
    LspProcess server;
    server.request(1, "shutdown", nullptr);
    Json early = server.wait_response(1);
    // -32002 is the protocol's code for a request that comes before `initialize`. The refused
    // shutdown must leave no trace: the same session is initialized below and works.
    EXPECT_EQ(error_code_of(early), -32002);
    EXPECT_EQ(early["error"]["message"], "Server not initialized");
    // Notifications before initialize are dropped without an answer.
    server.notify("textDocument/didOpen", Json::object());

    server.initialize();
    // Folding is not in the capability record above, so it stands for any request the server does
    // not know.
    server.request(2, "textDocument/foldingRange", Json::object());
    Json unknown = server.wait_response(2);
    EXPECT_EQ(error_code_of(unknown), -32601);
    EXPECT_EQ(unknown["error"]["message"], "Method not found");

    // A notification cannot be answered, not even with an error, so the only sign of this one is
    // its name in the log, checked at the end.
    server.notify("custom/unknownNotification", Json::object());
    for (const char* method : {"textDocument/formatting", "textDocument/rename"}) {
        // The method name doubles as the id, which also shows that string ids come back unchanged.
        // Neither method is advertised, yet both must give a null result instead of "Method not
        // found".
        server.request(method, method, Json::object());
        Json reply = server.wait_response(method);
        ASSERT_TRUE(reply.contains("result")) << reply.dump();
        EXPECT_TRUE(reply["result"].is_null());
    }
    // A second `initialize` is refused, but the session survives it and still answers the shutdown
    // that follows.
    server.request(3, "initialize", Json::object());
    EXPECT_EQ(error_code_of(server.wait_response(3)), -32600);

    server.request(4, "shutdown", nullptr);
    server.wait_response(4);
    // The same request had a null result before the shutdown, so the refusal now comes from the
    // state of the session and not from the method.
    server.request(5, "textDocument/formatting", Json::object());
    Json late = server.wait_response(5);
    EXPECT_EQ(error_code_of(late), -32600);
    EXPECT_EQ(late["error"]["message"], "Invalid request");
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_NE(server.stderr_text().find("custom/unknownNotification"), std::string::npos);
}

TEST(Lifecycle, EndOfInputWithoutShutdownExitsWithZero) {
    LspProcess server;
    server.initialize();
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 0);
}

TEST(Lifecycle, MessagesAfterExitAreNeverReadAndTheProcessEndsWithZero) {
    // Messages are framed here by hand because several have to go out in a single write, which
    // separate calls to the client would not ensure.
    auto frame = [](const Json& message) {
        std::string body = message.dump();
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto request = [](int id, const char* method, Json params) {
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    };
    const Json exit = {{"jsonrpc", "2.0"}, {"method", "exit"}};
    for (bool shut_down_first : {true, false}) {
        SCOPED_TRACE(shut_down_first ? "after shutdown" : "without shutdown");
        LspProcess server;
        server.initialize();
        if (shut_down_first) {
            server.request(1, "shutdown", nullptr);
            server.wait_response(1);
        }
        // Requests in the same write as `exit`, already in the pipe when the server stops.
        server.send_raw(frame(exit) + frame(request(2, "workspace/symbol", {{"query", ""}})) +
                        frame(request(3, "shutdown", nullptr)));
        EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
        // Writing to a server that has gone fails (EPIPE) and must not take the client down.
        server.request(4, "workspace/symbol", {{"query", ""}});
        server.notify("exit");
        // Reads until nothing arrives for 50 ms. Notifications left over from the session are
        // allowed; a message with an id would be an answer to request 2, 3 or 4.
        while (std::optional<Json> message = server.read_message(std::chrono::milliseconds(50))) {
            EXPECT_FALSE(message->contains("id")) << "answered after exit: " << message->dump();
        }
        EXPECT_EQ(server.stray_output(), "");
    }
}

TEST(Framing, BrokenMessagesAreAnsweredAndTheNextOneStillServed) {
    struct Case {
        const char* name;
        std::string raw;
        // -32700 means the message could not be read as framed JSON. -32600 means it was
        // understood but is not acceptable as a request.
        int code;
    };
    const std::string body_not_json = "{not json";
    // The huge length is 2^40 bytes and has to be refused from the header alone, as no body
    // follows. Where the length is missing or contradictory, the `{}` stays in the stream right
    // before the next header, and the server must still find that header. In the last case 25 is
    // exact: 23 bytes of object and two spaces, which JSON permits.
    const Case cases[] = {
        {"non-numeric length", "Content-Length: abc\r\n\r\n", -32700},
        {"negative length", "Content-Length: -5\r\n\r\n", -32700},
        {"missing length", "Content-Type: x\r\n\r\n{}", -32700},
        {"huge length", "Content-Length: 1099511627776\r\n\r\n", -32600},
        {"conflicting duplicate lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         -32700},
        {"body not JSON",
         "Content-Length: " + std::to_string(body_not_json.size()) + "\r\n\r\n" + body_not_json,
         -32700},
        {"not an object", "Content-Length: 2\r\n\r\n[]", -32600},
        {"no jsonrpc member", "Content-Length: 25\r\n\r\n{\"id\":9,\"method\":\"x/y\"}  ", -32600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LspProcess server;
        server.initialize();
        server.send_raw(c.raw);
        // Taken as the next message instead of by id, because most of these inputs have no id that
        // could be read.
        std::optional<Json> error = server.read_message();
        ASSERT_TRUE(error.has_value());
        ASSERT_TRUE(error->contains("error")) << error->dump();
        EXPECT_EQ((*error)["error"]["code"], c.code);
        server.request(7, "textDocument/rename", Json::object());
        Json reply = server.wait_response(7);
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        server.close_input();
        EXPECT_EQ(server.wait_exit(), 0);
        EXPECT_NE(server.stderr_text().find("error"), std::string::npos);
    }
}

TEST(Framing, TruncatedBodyAtEndOfInputEndsCleanly) {
    LspProcess server;
    server.initialize();
    // 100 bytes are promised and 11 sent. Once the input closes, the server has to give up on the
    // other 89 and end normally.
    server.send_raw("Content-Length: 100\r\n\r\n{\"jsonrpc\":");
    server.close_input();
    EXPECT_EQ(server.wait_exit(), 0);
}

TEST(Framing, ExtraHeadersAreIgnored) {
    LspProcess server;
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
    // The handshake itself is sent raw, with the extra header ahead of the length, so a reader
    // that expects the length on the first line would fail here.
    server.send_raw("Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    Json reply = server.wait_response(1);
    EXPECT_TRUE(reply.contains("result"));
}

} // namespace
} // namespace qel::testing
