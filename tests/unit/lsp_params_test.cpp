// Parameters that do not fit their record: every request answers invalid params with a message
// that names the field, never the JSON library's own text; notifications change nothing.

#include "lsp/commands/execute_command.hpp"
#include "lsp/features/code_action.hpp"
#include "lsp/features/completion.hpp"
#include "lsp/features/hover.hpp"
#include "lsp/features/navigation.hpp"
#include "lsp/features/symbols.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/server/server.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel::lsp {
namespace {

using rpc::Json;

// Accepts each write and reports success without keeping the bytes, so a server can be driven here
// without a transport.
class NullSink : public rpc::ByteSink {
public:
    bool write(std::string_view) override { return true; }
};

// A server with one open document. sink, writer, client and server are built in the order they are
// declared and each is handed to the next, so reordering these members would pass on an object not
// yet constructed.
struct Server {
    Server() : writer(sink), client(writer), server(client) {
        server.initialize(Json::object());
        // Entered straight into the map instead of through did_open, so one file is open while
        // text_generation is still 0, the value the notification test expects at its end.
        server.shared_state()->state.open_files[uri] =
            OpenFile{uri, "/ws/a.md", "# a\n", std::nullopt, 1, 1};
    }
    // The message of the invalid-params error the handler gave; "" when it gave none.
    std::string refusal(const std::function<rpc::Reply(QelLanguageServer&, const Json&)>& handler,
                        const Json& params) {
        // A handler may refuse by returning a reply with an error or by throwing InvalidParams,
        // and both end as the same string. Another exception is not caught and fails the test. An
        // accepted request gives the empty string, which matches none of the expected messages.
        try {
            rpc::Reply reply = handler(server, params);
            return reply.error ? reply.error->message : "";
        } catch (const rpc::InvalidParams& error) {
            return error.message;
        }
    }

    const std::string uri = "file:///ws/a.md";
    NullSink sink;
    rpc::FrameWriter writer;
    rpc::Client client;
    QelLanguageServer server;
};

// Takes Json instead of integers so that a case can put a wrong value in either place, such as
// "one" for the line or -1 for the character.
Json position(Json line, Json character) {
    return {{"line", std::move(line)}, {"character", std::move(character)}};
}

// Sends a table of malformed requests through refusal on one shared server and compares the whole
// message. A missing key is reported by its name, a value of the wrong kind by what was found and
// what was expected.
TEST(Params, MalformedFeatureRequestsNameTheField) {
    Server s;
    const Json document = {{"uri", s.uri}};
    using Handler = rpc::Reply (*)(QelLanguageServer&, const Json&);
    struct Case {
        const char* name;
        Handler handler;
        Json params;
        std::string message;
    };
    // These four read the same document and position parameters, so the loop gives each the same
    // seven malformed forms: 28 cases, and 34 with the six added after it.
    const Handler cursor_handlers[] = {handle_completion, handle_hover, handle_definition,
                                       handle_references};
    std::vector<Case> cases;
    for (Handler h : cursor_handlers) {
        cases.push_back({"no position",
                         h,
                         {{"textDocument", document}},
                         "failed to decode params: missing field `position`"});
        cases.push_back({"no document",
                         h,
                         {{"position", position(0, 0)}},
                         "failed to decode params: missing field `textDocument`"});
        cases.push_back({"uri a number",
                         h,
                         {{"textDocument", {{"uri", 7}}}, {"position", position(0, 0)}},
                         "failed to decode params: invalid type: integer `7`, expected a string"});
        cases.push_back({"line a string",
                         h,
                         {{"textDocument", document}, {"position", position("one", 0)}},
                         "failed to decode params: invalid type: string \"one\", expected u32"});
        // -1 is an integer but lies below the range of u32, so the message says invalid value
        // where a string gets invalid type.
        cases.push_back({"negative character",
                         h,
                         {{"textDocument", document}, {"position", position(0, -1)}},
                         "failed to decode params: invalid value: integer `-1`, expected u32"});
        cases.push_back({"character missing",
                         h,
                         {{"textDocument", document}, {"position", {{"line", 0}}}},
                         "failed to decode params: missing field `character`"});
        // The message includes the record's name, so all four handlers must decode into one called
        // TextDocumentPositionParams.
        cases.push_back({"params a list", h, Json::array({1, 2}),
                         "failed to decode params: invalid type: sequence, expected struct "
                         "TextDocumentPositionParams"});
    }
    // The mismatch is one level down, so the message names the record expected inside
    // textDocument, not the one for the whole request.
    cases.push_back({"document a number",
                     handle_document_symbol,
                     {{"textDocument", 5}},
                     "failed to decode params: invalid type: integer `5`, expected struct "
                     "TextDocumentIdentifier"});
    cases.push_back({"no document", handle_code_action, Json::object(),
                     "failed to decode params: missing field `textDocument`"});
    cases.push_back({"query missing", handle_workspace_symbol, Json::object(),
                     "failed to decode params: missing field `query`"});
    cases.push_back({"query a list",
                     handle_workspace_symbol,
                     {{"query", Json::array()}},
                     "failed to decode params: invalid type: sequence, expected a string"});
    cases.push_back({"command missing",
                     handle_execute_command,
                     {{"arguments", Json::array()}},
                     "failed to decode params: missing field `command`"});
    cases.push_back({"command a map",
                     handle_execute_command,
                     {{"command", Json::object()}},
                     "failed to decode params: invalid type: map, expected a string"});
    for (const Case& c : cases) {
        EXPECT_EQ(s.refusal(c.handler, c.params), c.message) << c.name << " " << c.params.dump();
    }
}

// These parameters decode, but the uri differs from the one the fixture opened. Such a document
// must give a null result; a thrown InvalidParams would fail the test.
TEST(Params, WellFormedRequestsOnDocumentsNotOpenAnswerNull) {
    Server s;
    const Json elsewhere = {{"uri", "file:///ws/other.md"}};
    const Json at = {{"textDocument", elsewhere}, {"position", position(0, 0)}};
    EXPECT_TRUE(handle_hover(s.server, at).result.is_null());
    EXPECT_TRUE(handle_completion(s.server, at).result.is_null());
    EXPECT_TRUE(handle_definition(s.server, at).result.is_null());
    EXPECT_TRUE(handle_references(s.server, at).result.is_null());
    EXPECT_TRUE(handle_document_symbol(s.server, {{"textDocument", elsewhere}}).result.is_null());
    // Only textDocument is given: a code action request must decode without a range or a context.
    EXPECT_TRUE(handle_code_action(s.server, {{"textDocument", elsewhere}}).result.is_null());
}

// A notification has no reply that could carry an error, so the refusal must arrive as a thrown
// InvalidParams, with the workspace state left as it was.
TEST(Params, NotificationsThatDoNotDecodeChangeNothing) {
    Server s;
    const std::string before = s.server.shared_state()->state.open_files.at(s.uri).text;
    struct Case {
        const char* name;
        std::function<rpc::FollowUp(const Json&)> handler;
        Json params;
        std::string message;
    };
    QelLanguageServer& server = s.server;
    // Both failing opens name b.md, so a file added by mistake would raise the open count to 2.
    // The changes and the save name the document already open, so a partial update would show in
    // its text.
    const Case cases[] = {
        {"open without text",
         [&](const Json& p) { return server.did_open(p); },
         {{"textDocument", {{"uri", "file:///ws/b.md"}, {"version", 1}}}},
         "failed to decode params: missing field `text`"},
        {"open with a version in words",
         [&](const Json& p) { return server.did_open(p); },
         {{"textDocument", {{"uri", "file:///ws/b.md"}, {"text", ""}, {"version", "two"}}}},
         "failed to decode params: invalid type: string \"two\", expected i32"},
        {"change without a text",
         [&](const Json& p) { return server.did_change(p); },
         {{"textDocument", {{"uri", s.uri}}}, {"contentChanges", {{{"range", 1}}}}},
         "failed to decode params: missing field `text`"},
        {"change list a map",
         [&](const Json& p) { return server.did_change(p); },
         {{"textDocument", {{"uri", s.uri}}}, {"contentChanges", Json::object()}},
         "failed to decode params: invalid type: map, expected a sequence"},
        {"save with a numeric text",
         [&](const Json& p) { return server.did_save(p); },
         {{"textDocument", {{"uri", s.uri}}}, {"text", 4}},
         "failed to decode params: invalid type: integer `4`, expected a string"},
        {"close without a document", [&](const Json& p) { return server.did_close(p); },
         Json::object(), "failed to decode params: missing field `textDocument`"},
        {"watched files without uris",
         [&](const Json& p) { return server.did_change_watched_files(p); },
         {{"changes", {{{"type", 1}}}}},
         "failed to decode params: missing field `uri`"},
    };
    for (const Case& c : cases) {
        // Returning normally is the failure here and the catch is the expected path. ADD_FAILURE
        // records it and lets the remaining cases run.
        try {
            c.handler(c.params);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const rpc::InvalidParams& error) {
            EXPECT_EQ(error.message, c.message) << c.name;
        }
    }
    const WorkspaceState& state = s.server.shared_state()->state;
    EXPECT_EQ(state.open_files.size(), 1u);
    EXPECT_EQ(state.open_files.at(s.uri).text, before);
    EXPECT_EQ(state.text_generation, 0u);
}

// decode returns nullopt on success and otherwise the bare message, without the "failed to decode
// params: " prefix seen in the handlers' errors. An explicit null for version or arguments is
// accepted and leaves 0 or null.
TEST(Params, OptionalFieldsKeepTheirDefaultsWhenAbsentOrNull) {
    const rpc::RepeatedKeys none;
    // Reused for the last check, where 2147483648 is one above the largest i32, 2147483647, and
    // must be refused instead of wrapping to a negative version.
    DidOpenTextDocumentParams open;
    EXPECT_EQ(
        decode({{{"textDocument", {{"uri", "u"}, {"text", "t"}, {"version", nullptr}}}}, "", none},
               open),
        std::nullopt);
    EXPECT_EQ(open.text_document.version, 0);
    DidSaveTextDocumentParams save;
    EXPECT_EQ(decode({{{"textDocument", {{"uri", "u"}}}}, "", none}, save), std::nullopt);
    EXPECT_FALSE(save.text);
    ExecuteCommandParams command;
    EXPECT_EQ(decode({{{"command", "c"}, {"arguments", nullptr}}, "", none}, command),
              std::nullopt);
    EXPECT_EQ(command.arguments, nullptr);
    // Versions are 32-bit.
    EXPECT_EQ(
        decode(
            {{{"textDocument", {{"uri", "u"}, {"text", "t"}, {"version", 2147483648}}}}, "", none},
            open),
        "invalid value: integer `2147483648`, expected i32");
}

// Compares the dumped text, not Json values, so the order of the keys is part of the check.
TEST(ToJson, RecordsKeepTheProtocolsKeyOrder) {
    struct Case {
        const char* name;
        Json json;
        const char* text;
    };
    // Empty parts stay visible: a missing location becomes null, no edits become [], and an absent
    // editor id is written as null instead of dropping its key. Range pairs are line, then
    // character.
    const Case cases[] = {
        {"location", to_json(Location{"file:///a", {{1, 2}, {3, 4}}}),
         R"({"uri":"file:///a","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})"},
        {"edit", to_json(TextEdit{{{0, 0}, {0, 1}}, "x"}),
         R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"})"},
        {"no location", to_json(std::optional<Location>()), "null"},
        {"document edits", to_json(BridgeTextDocumentEdits{"file:///b", {}}),
         R"({"uri":"file:///b","edits":[]})"},
        {"language without an editor id",
         to_json(ResolvedLanguageInfo{"py", {"python"}, {".py.md"}, ".py", std::nullopt, "/r"}),
         R"({"id":"py","aliases":["python"],"match_suffixes":[".py.md"],"primary_ext":".py","vscode_id":null,"package_root":"/r"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.json.dump(), c.text) << c.name;
    }
}

} // namespace
} // namespace qel::lsp
