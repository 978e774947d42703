// A long editing session: typing into open documents, opening, closing and saving them, and
// files appearing, changing and disappearing on disk, against a workspace of a few hundred
// documents, with workspace refreshes that keystrokes overlap. At the end every request has had
// its answer, and what the editor shows for each open document, and the workspace symbols,
// references and definitions, are what a server started afresh on the final state gives.
//
// The length and pace come from the environment, so scripts/soak.sh can run the long version
// against a sanitizer build: QEL_SOAK_EDITS (default 300), QEL_SOAK_INTERVAL_MS between edits
// (default 0), QEL_SOAK_DOCS generated documents (default 40), QEL_SOAK_SEED,
// QEL_SOAK_QUIET_MS (how long the server must be silent before its work counts as done, default
// 1000), and QEL_SOAK_REPORT, a file to which the server's resident memory after warm-up and at
// the end is written for the script to judge.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

long env_number(const char* name, long fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return std::strtol(value, nullptr, 10);
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string uri_of(const fs::path& path) {
    return rpc::path_to_uri(path).value();
}

std::string source_doc(int i) {
    std::string n = std::to_string(i);
    std::string prev = std::to_string(i - 1);
    std::string doc = "# mod_" + n + "\n\n## Purpose\n\nStep " + n +
                      " of a chain of modules.\n\n## Contract\n\n- `fn_" + n +
                      "` adds one to what the previous step gives.\n\n## Exports\n\n- `fn_" + n +
                      "`: the next step.\n\n## Imports\n\n";
    doc += i == 0 ? "- [[length#Length]] for the units.\n"
                  : "- [[mod_" + prev + "#fn_" + prev + "]] for the previous step.\n";
    doc += "\n## Source\n\n```ts\n";
    doc += i == 0 ? "import { Length } from \"./length\";\n"
                  : "import { fn_" + prev + " } from \"./mod_" + prev + "\";\n";
    doc += "```\n\n##### fn_" + n + "\n\nAdds one.\n\n```ts\nexport function fn_" + n +
           "(x: number): number {\n";
    doc += i == 0 ? "  return x + 1;\n" : "  return fn_" + prev + "(x) + 1;\n";
    doc += "}\n```\n";
    return doc;
}

std::string test_doc(int i) {
    std::string n = std::to_string(i);
    return "# mod_" + n + " tests\n\n## Purpose\n\nChecks [[mod_" + n + "#fn_" + n +
           "]].\n\n## Covers\n\n- [[mod_" + n +
           "]]\n\n## Cases\n\n- It adds.\n\n## Test\n\n"
           "```ts\nimport { strict as assert } from \"node:assert\";\nimport { test } from "
           "\"node:test\";\nimport { fn_" +
           n + " } from \"../src/mod_" + n + "\";\n\ntest(\"adds\", () => {\n  assert.ok(fn_" + n +
           "(0) > 0);\n});\n```\n";
}

// The example workspace with a chain of generated modules and their tests in one package.
fs::path make_workspace(const TempDir& dir, int docs) {
    const fs::path root = dir.path() / "ws";
    fs::copy(fs::path(QEL_FIXTURES_DIR).parent_path().parent_path() / "examples" / "workspace",
             root, fs::copy_options::recursive);
    const fs::path package = root / "units";
    for (int i = 0; i < docs; ++i) {
        write_file(package / ".qel/source" / ("mod_" + std::to_string(i) + ".ts.md"),
                   source_doc(i));
        if (i % 3 == 0) {
            write_file(package / ".qel/test" / ("mod_" + std::to_string(i) + ".test.ts.md"),
                       test_doc(i));
        }
    }
    return root;
}

// The editor's side of one server: what it sent, what it was told.
struct Editor {
    LspProcess& server;
    std::map<std::string, Json> published; // uri -> last diagnostics
    std::set<int> pending;
    std::set<int> answered;
    int next_id = 100;

    explicit Editor(LspProcess& s) : server(s) {}

    void take(const Json& message) {
        if (message.contains("method")) {
            if (message["method"] == "textDocument/publishDiagnostics") {
                published[message["params"]["uri"]] = message["params"]["diagnostics"];
            }
            return;
        }
        if (message.contains("id") && message["id"].is_number_integer()) {
            int id = message["id"].get<int>();
            EXPECT_TRUE(pending.erase(id) == 1) << "unexpected or repeated answer " << id;
            EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
        }
    }
    // Reads whatever the server has written so far.
    void drain() {
        while (std::optional<Json> message = server.read_message(1ms)) {
            take(*message);
        }
    }
    // Reads until the server has said nothing for `quiet`.
    void settle(std::chrono::milliseconds quiet) {
        while (std::optional<Json> message = server.read_message(quiet)) {
            take(*message);
        }
    }
    void request(const std::string& method, const Json& params) {
        int id = ++next_id;
        pending.insert(id);
        server.request(id, method, params);
    }
    void wait_all_answered(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
            if (std::optional<Json> message = server.read_message(100ms)) {
                take(*message);
            }
        }
    }
    // Asks and waits for the answer, its id left out. Publications that come meanwhile count.
    Json ask(const std::string& method, const Json& params) {
        int id = ++next_id;
        pending.insert(id);
        server.request(id, method, params);
        Json reply = server.wait_response(id, std::chrono::seconds(60));
        for (; !server.notifications.empty(); server.notifications.pop_front()) {
            take(server.notifications.front());
        }
        take(reply);
        reply.erase("id");
        return reply;
    }
    void open(const std::string& uri, const std::string& text, int version) {
        server.notify(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", uri}, {"languageId", "markdown"}, {"version", version}, {"text", text}}}});
    }
};

struct OpenDoc {
    fs::path path;
    std::string text;
    int version = 1;
};

// One typed key: a character inserted or deleted somewhere in the text.
void type_into(std::string& text, std::mt19937& rng) {
    static const std::string keys = "abcdefghij xyz`#[]()-_\n";
    std::uniform_int_distribution<std::size_t> at(0, text.size());
    std::size_t pos = at(rng);
    if (!text.empty() && rng() % 3 == 0) {
        text.erase(std::min(pos, text.size() - 1), 1);
    } else {
        text.insert(pos, 1, keys[rng() % keys.size()]);
    }
}

// Where the navigation answers of a document are asked: its title, and the first few links of
// its text (typing moves them).
std::vector<std::pair<std::size_t, std::size_t>> probe_positions(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> out{{0, 3}};
    std::size_t line = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i + 1 < text.size() && out.size() < 4; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        } else if (text[i] == '[' && text[i + 1] == '[') {
            out.emplace_back(line, i - line_start + 3);
        }
    }
    return out;
}

// Workspace symbols, and references and definitions in every open document, one line each.
template <typename Open> std::vector<std::string> answers(Editor& editor, const Open& open) {
    std::vector<std::string> out;
    for (const char* query : {"", "fn_1", "extra"}) {
        out.push_back(std::string("symbols ") + query + " => " +
                      editor.ask("workspace/symbol", {{"query", query}}).dump());
    }
    for (const auto& [uri, doc] : open) {
        for (auto [line, character] : probe_positions(doc.text)) {
            const Json at = {{"textDocument", {{"uri", uri}}},
                             {"position", {{"line", line}, {"character", character}}},
                             {"context", {{"includeDeclaration", true}}}};
            std::string where = uri + ":" + std::to_string(line) + ":" + std::to_string(character);
            out.push_back("references " + where + " => " +
                          editor.ask("textDocument/references", at).dump());
            out.push_back("definition " + where + " => " +
                          editor.ask("textDocument/definition", at).dump());
        }
    }
    return out;
}

template <typename Open>
std::size_t findings(const std::map<std::string, Json>& published, const Open& open) {
    std::size_t n = 0;
    for (const auto& [uri, doc] : open) {
        if (auto it = published.find(uri); it != published.end()) {
            n += it->second.size();
        }
    }
    return n;
}

TEST(Soak, LongEditingSessionStaysAnsweredConsistentAndFlat) {
    const long edits = env_number("QEL_SOAK_EDITS", 300);
    const auto interval = std::chrono::milliseconds(env_number("QEL_SOAK_INTERVAL_MS", 0));
    const int doc_count = static_cast<int>(env_number("QEL_SOAK_DOCS", 40));
    std::mt19937 rng(static_cast<unsigned>(env_number("QEL_SOAK_SEED", 1)));
    // How long the server must stay silent before its work counts as done.
    const auto quiet = std::chrono::milliseconds(env_number("QEL_SOAK_QUIET_MS", 1000));

    TempDir dir;
    const fs::path root = make_workspace(dir, doc_count);
    const fs::path package = root / "units";
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::recursive_directory_iterator(package / ".qel")) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            candidates.push_back(entry.path());
        }
    }
    std::sort(candidates.begin(), candidates.end());

    LspProcess server;
    Editor editor(server);
    server.initialize({{"rootUri", uri_of(root)}});

    std::map<std::string, OpenDoc> open; // by uri
    auto open_doc = [&](const fs::path& path) {
        std::string uri = uri_of(path);
        if (open.count(uri) || !fs::exists(path)) {
            return;
        }
        OpenDoc doc{path, read_file(path), 1};
        editor.open(uri, doc.text, doc.version);
        open.emplace(uri, std::move(doc));
    };
    for (std::size_t i = 0; i < candidates.size(); i += candidates.size() / 6 + 1) {
        open_doc(candidates[i]);
    }
    open_doc(package / ".qel/source/format.ts.md");

    auto pick_open = [&]() -> std::pair<const std::string, OpenDoc>& {
        auto it = open.begin();
        std::advance(it, static_cast<long>(rng() % open.size()));
        return *it;
    };
    auto watched = [&](const fs::path& path, int type) {
        server.notify("workspace/didChangeWatchedFiles",
                      {{"changes", {{{"uri", uri_of(path)}, {"type", type}}}}});
    };

    std::vector<fs::path> extras; // documents this session created on disk
    long rss_warm = 0;
    const long warm_up = std::max(1L, edits / 10);
    for (long k = 1; k <= edits; ++k) {
        {
            auto& [uri, doc] = pick_open();
            if (rng() % 200 == 0) {
                doc.text = fs::exists(doc.path) ? read_file(doc.path) : source_doc(1);
            } else {
                type_into(doc.text, rng);
            }
            server.notify("textDocument/didChange",
                          {{"textDocument", {{"uri", uri}, {"version", ++doc.version}}},
                           {"contentChanges", {{{"text", doc.text}}}}});
        }
        if (k % 20 == 0) {
            auto& [uri, doc] = pick_open();
            std::size_t lines = std::count(doc.text.begin(), doc.text.end(), '\n') + 1;
            const Json at = {{"textDocument", {{"uri", uri}}},
                             {"position", {{"line", rng() % lines}, {"character", rng() % 12}}}};
            const char* methods[] = {"textDocument/hover", "textDocument/completion",
                                     "textDocument/definition", "textDocument/documentSymbol"};
            editor.request(methods[rng() % 4], at);
            if (k % 100 == 0) {
                editor.request("workspace/symbol", {{"query", "fn"}});
            }
        }
        if (k % 97 == 0) { // the editor saves: it writes the file, then tells the server
            auto& [uri, doc] = pick_open();
            write_file(doc.path, doc.text);
            server.notify("textDocument/didSave",
                          {{"textDocument", {{"uri", uri}}}, {"text", doc.text}});
        }
        if (k % 131 == 0) {
            open_doc(candidates[rng() % candidates.size()]);
        }
        if (k % 173 == 0 && open.size() > 3) {
            std::string uri = pick_open().first;
            server.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
            open.erase(uri);
        }
        if (k % 89 == 0) {
            // A workspace refresh, though nothing changed, that the next keystrokes overlap.
            watched(root / "qel.config.toml", 2);
        }
        if (k % 61 == 0) { // files change behind the editor's back
            switch ((k / 61) % 3) {
            case 0: {
                int n = static_cast<int>(extras.size());
                fs::path created =
                    package / ".qel/source" / ("extra_" + std::to_string(n) + ".ts.md");
                write_file(created, source_doc(1000 + n));
                extras.push_back(created);
                watched(created, 1);
                break;
            }
            case 1: {
                const fs::path& changed = candidates[rng() % candidates.size()];
                if (!open.count(uri_of(changed)) && fs::exists(changed)) {
                    std::string text = read_file(changed);
                    type_into(text, rng);
                    write_file(changed, text);
                    watched(changed, 2);
                }
                break;
            }
            case 2:
                if (!extras.empty() && !open.count(uri_of(extras.front()))) {
                    fs::remove(extras.front());
                    watched(extras.front(), 3);
                    extras.erase(extras.begin());
                }
                break;
            }
        }
        editor.drain();
        if (k == warm_up) {
            rss_warm = rss_kib(server.pid());
        }
        if (interval.count() > 0) {
            std::this_thread::sleep_for(interval);
        }
    }

    editor.wait_all_answered(std::chrono::seconds(120));
    EXPECT_TRUE(editor.pending.empty()) << editor.pending.size() << " requests never answered";
    editor.settle(quiet);
    const long rss_end = rss_kib(server.pid());

    // A fresh server on the final state, with the same documents open in the same texts.
    LspProcess fresh;
    Editor fresh_editor(fresh);
    fresh.initialize({{"rootUri", uri_of(root)}});
    for (const auto& [uri, doc] : open) {
        fresh_editor.open(uri, doc.text, doc.version);
    }
    fresh_editor.settle(quiet);
    int rounds = 0;
    for (; rounds < 3; ++rounds) {
        bool same = true;
        for (const auto& [uri, doc] : open) {
            same = same && editor.published.count(uri) && fresh_editor.published.count(uri) &&
                   editor.published[uri] == fresh_editor.published[uri];
        }
        if (same) {
            break;
        }
        // Slow machines: give both servers more time before judging.
        editor.settle(quiet);
        fresh_editor.settle(quiet);
    }
    for (const auto& [uri, doc] : open) {
        SCOPED_TRACE(uri);
        ASSERT_TRUE(editor.published.count(uri)) << "nothing published";
        ASSERT_TRUE(fresh_editor.published.count(uri)) << "nothing published afresh";
        EXPECT_EQ(editor.published[uri].dump(1), fresh_editor.published[uri].dump(1));
    }
    // The answers too: an index left behind by overlapping refreshes shows here first.
    std::vector<std::string> answered = answers(editor, open);
    std::vector<std::string> answered_afresh = answers(fresh_editor, open);
    ASSERT_EQ(answered.size(), answered_afresh.size());
    for (std::size_t i = 0; i < answered.size(); ++i) {
        EXPECT_EQ(answered[i], answered_afresh[i]);
    }

    std::cout << "[ soak ] " << edits << " edits, " << editor.answered.size()
              << " requests answered, " << open.size() << " documents open ("
              << findings(editor.published, open) << " findings, settled after " << rounds
              << " extra waits); server RSS " << rss_warm << " KiB after warm-up, " << rss_end
              << " KiB at the end\n";
    if (const char* report = std::getenv("QEL_SOAK_REPORT"); report && *report) {
        std::ofstream out(report, std::ios::trunc);
        out << "rss_warm_kib " << rss_warm << "\nrss_end_kib " << rss_end << "\n";
    }

    for (LspProcess* s : {&server, &fresh}) {
        s->request("bye", "shutdown", nullptr);
        s->wait_response("bye", std::chrono::seconds(60));
        s->notify("exit");
        // A leak report from a sanitizer build ends the process with a failing status.
        EXPECT_EQ(s->wait_exit(std::chrono::seconds(60)), 0) << s->stderr_text().substr(0, 20000);
    }
}

} // namespace
} // namespace qel::testing
