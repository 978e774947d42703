// Feature requests over the real binary, with lines that carry Japanese text before the
// cursor, once for a client that counts UTF-16 units and once for one that agreed to UTF-8.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

enum class Encoding { Utf16, Utf8 };

// The column of byte offset `byte` of `line` as the client counts it.
int client_column(const std::string& line, std::size_t byte, Encoding encoding) {
    // A UTF-8 client counts bytes, so the offset already is the column.
    if (encoding == Encoding::Utf8) {
        return static_cast<int>(byte);
    }
    int units = 0;
    // Steps over whole characters, so `byte` must be the start of a character or the end of the
    // line. For `util` in `日本語の説明 [[util]]` it is 21 (six characters of 3 bytes, a space, two
    // brackets), which gives 6 + 1 + 2 = 9 units.
    for (std::size_t i = 0; i < byte;) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // The lead byte's high bits tell the length of the sequence: 0 for one byte, 110 for two,
        // 1110 for three, otherwise four. Only four-byte characters lie beyond the range of a
        // single UTF-16 unit and need a pair.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

// A server on its own copy of the basic workspace, with the position encoding settled in the
// constructor. `server` is declared after `dir`, so it is destroyed first and the directory
// outlives it.
struct FeatureSession {
    TempDir dir;
    Encoding encoding;
    LspProcess server;

    explicit FeatureSession(Encoding e) : encoding(e) {
        fs::copy(fs::path(QEL_FIXTURES_DIR) / "basic", dir.path(), fs::copy_options::recursive);
        // Named like the module it covers, the test document would make links to util
        // ambiguous, and the editor would follow none of them.
        fs::rename(dir.path() / "app/.qel/test/util.ts.md",
                   dir.path() / "app/.qel/test/util_test.ts.md");
        // The server learns of the directory only here, after the rename, so it never meets the
        // old file name.
        Json params = {{"rootUri", uri("")}};
        if (e == Encoding::Utf8) {
            // The list is in order of preference, so a server that knows UTF-8 has to pick it and
            // say so in its reply.
            params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}};
        }
        Json result = server.initialize(params);
        if (e == Encoding::Utf8) {
            EXPECT_EQ(result["capabilities"]["positionEncoding"], "utf-8");
        } else {
            // This client offered nothing. UTF-16 is the protocol's default, and the server leaves
            // the field out.
            EXPECT_FALSE(result["capabilities"].contains("positionEncoding"));
        }
    }
    std::string uri(const std::string& relative) const {
        return rpc::path_to_uri(dir.path() / relative).value();
    }
    // Writes the text to disk before opening it, so that the file and the editor's copy agree for
    // requests that look at other documents.
    void open(const std::string& relative, const std::string& text) {
        dir.write(relative, text);
        server.notify("textDocument/didOpen", {{"textDocument",
                                                {{"uri", uri(relative)},
                                                 {"languageId", "markdown"},
                                                 {"version", 1},
                                                 {"text", text}}}});
        // Waits until the server has dealt with the document; the findings are not looked at.
        // Further publications may stay unread, which is harmless because the tests here use only
        // replies to requests.
        server.wait_notification("textDocument/publishDiagnostics");
    }
    // `line` is zero-based and `character` must already be in the session's encoding, so callers
    // convert with client_column. An error reply has no `result` and fails here, while a null
    // result passes and is returned.
    Json ask(int id, const std::string& method, const std::string& relative, int line,
             int character) {
        server.request(id, method,
                       {{"textDocument", {{"uri", uri(relative)}}},
                        {"position", {{"line", line}, {"character", character}}}});
        Json reply = server.wait_response(id);
        EXPECT_TRUE(reply.contains("result")) << reply.dump();
        return reply["result"];
    }
};

const std::string doc = "main.ts.md";
const std::string main_text = "# main\n"
                              "\n"
                              "## 概要\n"
                              "\n"
                              "日本語の説明 [[util]] を使う。\n"
                              "\n"
                              "| 名前 | `util` |\n"
                              "|---|---|\n"
                              "\n"
                              "日本 [[\n";

// The parameter is the client's encoding, so the test body runs once for each.
class JapaneseLines : public ::testing::TestWithParam<Encoding> {};

TEST_P(JapaneseLines, DefinitionHoverAndCompletionLandOnTheRightCharacter) {
    FeatureSession s(GetParam());
    const std::string relative = "app/.qel/source/" + doc;
    s.open(relative, main_text);

    // Definition on the wiki link after Japanese prose.
    const std::string link_line = "日本語の説明 [[util]] を使う。";
    // Byte 21, which a UTF-16 client calls column 9. Mixing them up shows: the line has just 20
    // UTF-16 units, and byte 9 is still in the prose before the link.
    std::size_t link_byte = link_line.find("util");
    Json definition = s.ask(1, "textDocument/definition", relative, 4,
                            client_column(link_line, link_byte, s.encoding));
    // The protocol allows a single location or a list of them, and either is accepted.
    std::string target = definition.is_array() ? definition[0]["uri"] : definition["uri"];
    EXPECT_EQ(target, s.uri("app/.qel/source/util.ts.md")) << definition.dump();

    // References to util, asked from util itself: main's linking line is one of them.
    const std::string util = "app/.qel/source/util.ts.md";
    std::ifstream util_in(s.dir.path() / util);
    std::stringstream util_text;
    util_text << util_in.rdbuf();
    s.open(util, util_text.str());
    // Ids only have to be unique within the session, not ascending: 4 is sent here before 2 and 3.
    Json references = s.ask(4, "textDocument/references", util, 0, 3);
    ASSERT_TRUE(references.is_array()) << references.dump();
    bool found_link_line = false;
    for (const Json& location : references) {
        found_link_line |=
            location["uri"] == s.uri(relative) && location["range"]["start"]["line"] == 4;
    }
    EXPECT_TRUE(found_link_line) << references.dump();

    // Hover on the module named in a table cell after a Japanese cell.
    const std::string row = "| 名前 | `util` |";
    // One past the start puts the cursor inside the name, on its `t`: byte 13, or UTF-16 column 9.
    Json hover = s.ask(2, "textDocument/hover", relative, 6,
                       client_column(row, row.find("util") + 1, s.encoding));
    ASSERT_TRUE(hover.is_object()) << hover.dump();
    std::string value = hover["contents"]["value"];
    EXPECT_NE(value.find("Small arithmetic helpers."), std::string::npos) << value;

    // Completion of wiki-link targets after Japanese text.
    const std::string typing = "日本 [[";
    // The cursor is at the end of the line, after the last bracket: byte 9, or UTF-16 column 5.
    Json completion = s.ask(3, "textDocument/completion", relative, 9,
                            client_column(typing, typing.size(), s.encoding));
    ASSERT_TRUE(completion.is_array()) << completion.dump();
    std::vector<std::string> labels;
    for (const Json& item : completion) {
        labels.push_back(item["label"]);
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), "util"), labels.end()) << completion.dump();
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, JapaneseLines,
                         ::testing::Values(Encoding::Utf16, Encoding::Utf8),
                         [](const auto& param_info) {
                             // Gives the test cases readable names in place of the index that
                             // GoogleTest would append.
                             return param_info.param == Encoding::Utf16 ? "Utf16" : "Utf8";
                         });

TEST(Features, RequestsOnDocumentsThatAreNotOpenAnswerNull) {
    FeatureSession s(Encoding::Utf16);
    int id = 10;
    for (const char* method : {"textDocument/completion", "textDocument/hover",
                               "textDocument/definition", "textDocument/references"}) {
        // The file exists on disk, but no didOpen was sent for it, and that alone decides the
        // answer.
        Json result = s.ask(id++, method, "app/.qel/source/util.ts.md", 0, 0);
        EXPECT_TRUE(result.is_null()) << method << " " << result.dump();
    }
    // Sent by hand because `ask` adds a position, which this request does not take. `id` is 14 by
    // now, after four requests from 10 on.
    s.server.request(id, "textDocument/documentSymbol",
                     {{"textDocument", {{"uri", s.uri("app/.qel/source/util.ts.md")}}}});
    EXPECT_TRUE(s.server.wait_response(id)["result"].is_null());
}

TEST(Features, SymbolsAndCodeActions) {
    FeatureSession s(Encoding::Utf16);
    const std::string relative = "app/.qel/source/util.ts.md";
    std::ifstream in(s.dir.path() / relative);
    std::stringstream text;
    text << in.rdbuf();
    s.open(relative, text.str());

    s.server.request(1, "workspace/symbol", {{"query", "util"}});
    Json symbols = s.server.wait_response(1)["result"];
    ASSERT_TRUE(symbols.is_array());
    ASSERT_FALSE(symbols.empty());
    // The exact match has to be ranked first, not merely be in the list.
    EXPECT_EQ(symbols[0]["name"], "util");

    s.server.request(2, "textDocument/documentSymbol",
                     {{"textDocument", {{"uri", s.uri(relative)}}}});
    Json doc_symbols = s.server.wait_response(2)["result"];
    ASSERT_TRUE(doc_symbols.is_array()) << doc_symbols.dump();
    EXPECT_FALSE(doc_symbols.empty());

    s.server.request(
        3, "textDocument/codeAction",
        {{"textDocument", {{"uri", s.uri(relative)}}},
         {"range",
          {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
         {"context", {{"diagnostics", Json::array()}}}});
    Json actions = s.server.wait_response(3)["result"];
    ASSERT_TRUE(actions.is_array()) << actions.dump();
    // The list may be empty; what is required is that an action which is offered edits this
    // document.
    for (const Json& action : actions) {
        EXPECT_TRUE(action["edit"]["changes"].contains(s.uri(relative))) << action.dump();
    }
}

} // namespace
} // namespace qel::testing
