// Requests that arrive while the workspace is being reindexed: each is answered once, from one
// consistent state, and the server is still there afterwards. Run under ThreadSanitizer by
// scripts/tsan.sh.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so the text sent to the server matches the
// file byte for byte.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sends 25 rounds of 8 requests for each of 3 documents, 600 in all, mixed with changes that force
// reindexing. Nothing is read until all are sent, so requests and rebuilds overlap as much as
// possible.
TEST(Concurrency, RequestsDuringReindexesAreEachAnsweredOnce) {
    TempDir dir;
    const fs::path root = dir.path() / "ws";
    fs::copy(fs::path(QEL_FIXTURES_DIR).parent_path().parent_path() / "examples" / "workspace",
             root, fs::copy_options::recursive);
    auto uri = [](const fs::path& p) { return rpc::path_to_uri(p).value(); };
    const fs::path docs[] = {root / "units/.qel/source/format.ts.md",
                             root / "greeter/.qel/source/greeter/greeting.py.md",
                             root / "wordcount/.qel/source/count.rs.md"};

    LspProcess server;
    server.initialize({{"rootUri", uri(root)}});
    for (const fs::path& doc : docs) {
        server.notify("textDocument/didOpen", {{"textDocument",
                                                {{"uri", uri(doc)},
                                                 {"languageId", "markdown"},
                                                 {"version", 1},
                                                 {"text", read_file(doc)}}}});
    }

    // Maps each request id to its method. Its size is the number of answers to wait for, and the
    // method names a request in failure messages.
    std::map<int, std::string> sent;
    int id = 0;
    for (int round = 0; round < 25; ++round) {
        // A configuration change and a descriptor change: both rebuild every package.
        server.notify("workspace/didChangeWatchedFiles",
                      {{"changes",
                        {{{"uri", uri(root / "qel.config.toml")}, {"type", 2}},
                         {{"uri", uri(root / ".qel/shared/descriptors/languages/python.toml")},
                          {"type", 2}}}}});
        // Each document gets its eight requests and then a full-text edit, so the next document's
        // requests follow right behind a change. Versions run from 2 to 26, above the 1 used on
        // opening, and zero, one or two extra newlines make the text differ from the round before.
        for (const fs::path& doc : docs) {
            const Json at = {{"textDocument", {{"uri", uri(doc)}}},
                             {"position", {{"line", round % 20}, {"character", 4}}}};
            Json refs = at;
            refs["context"] = {{"includeDeclaration", true}};
            const std::pair<const char*, Json> requests[] = {
                {"textDocument/hover", at},
                {"textDocument/completion", at},
                {"textDocument/definition", at},
                {"textDocument/references", refs},
                {"textDocument/documentSymbol", {{"textDocument", {{"uri", uri(doc)}}}}},
                {"workspace/symbol", {{"query", ""}}},
                {"workspace/executeCommand",
                 {{"command", "qel.resolveGeneratedPosition"},
                  {"arguments", {{{"markdown_uri", uri(doc)}, {"position", at["position"]}}}}}},
                {"workspace/executeCommand", {{"command", "qel.resolvedLanguages"}}},
            };
            for (const auto& [method, params] : requests) {
                server.request(++id, method, params);
                sent[id] = method;
            }
            // An edit to a document makes its package reindex as well.
            server.notify(
                "textDocument/didChange",
                {{"textDocument", {{"uri", uri(doc)}, {"version", round + 2}}},
                 {"contentChanges", {{{"text", read_file(doc) + std::string(round % 3, '\n')}}}}});
        }
        // True in rounds 4, 9, 14, 19 and 24. There `id - 3` is the documentSymbol request of the
        // last document: after round 4 the last id is 120, so 117 is cancelled.
        if (round % 5 == 4) {
            // Cancelling some of them on the way must still give exactly one answer each.
            server.notify("$/cancelRequest", {{"id", id - 3}});
        }
    }

    std::map<int, int> answers;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // `answers` holds distinct ids, so a repeated answer raises a count without bringing the loop
    // closer to its end. The deadline bounds the wait when an answer never comes; a single read
    // that yields nothing just tries again.
    while (answers.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        std::optional<Json> message = server.read_message(std::chrono::seconds(5));
        if (!message) {
            continue;
        }
        // Notifications such as published diagnostics carry no id and are skipped.
        if (message->contains("id") && (*message)["id"].is_number_integer()) {
            int got = (*message)["id"].get<int>();
            ++answers[got];
            // -32800 is LSP's RequestCancelled, the one error accepted here. Any other error means
            // a request failed because of the concurrent rebuild.
            bool ok = message->contains("result") ||
                      (message->contains("error") && (*message)["error"]["code"] == -32800);
            EXPECT_TRUE(ok) << sent[got] << ": " << message->dump();
        }
    }
    EXPECT_EQ(answers.size(), sent.size());
    for (const auto& [got, count] : answers) {
        EXPECT_EQ(count, 1) << "request " << got << " (" << sent[got] << ")";
    }
    // A string id cannot be mistaken for one of the numeric ids above. The reply shows that the
    // server still serves after the load.
    server.request("bye", "shutdown", nullptr);
    server.wait_response("bye", std::chrono::seconds(60));
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(std::chrono::seconds(60)), 0) << server.stderr_text();
}

} // namespace
} // namespace qel::testing
