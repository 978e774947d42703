// A workspace refresh and a package refresh that overlap. One of them is held, through the
// server's refresh hook, at the point where its result is worked out and not yet in force, while
// the other runs to its end; then it goes on. Whatever the order, once both are done every answer
// and publication is what a server started afresh on the same disk and buffers gives. The
// server runs in this process, so the overlap happens every time instead of now and then. Run
// under ThreadSanitizer by scripts/tsan.sh.

#include "lsp/features/navigation.hpp"
#include "lsp/features/symbols.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/server/server.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/caches_on_and_off.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;
using rpc::Json;
using RefreshPoint = QelLanguageServer::RefreshPoint;

const std::string test_doc = "units/.qel/test/format.test.ts.md";
const std::string source_doc = "units/.qel/source/format.ts.md";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps the last publication for each URI from the frames the server writes.
class PublicationSink : public rpc::ByteSink {
public:
    bool write(std::string_view frame) override {
        Json message = Json::parse(frame.substr(frame.find("\r\n\r\n") + 4));
        if (message.value("method", "") == "textDocument/publishDiagnostics") {
            std::lock_guard lock(mutex_);
            published_[message["params"]["uri"].get<std::string>()] =
                message["params"]["diagnostics"].dump();
        }
        return true;
    }
    std::map<std::string, std::string> published() {
        std::lock_guard lock(mutex_);
        return published_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> published_;
};

// A server in this process; notification follow-ups run on the calling thread.
class Server {
public:
    explicit Server(const fs::path& root) : root_(root), writer_(sink_), client_(writer_) {
        server.initialize({{"rootUri", uri("")}});
        server.initialized();
        prepare_module_references(*server.shared_state());
    }

    std::string uri(const std::string& relative) const {
        return rpc::path_to_uri(root_ / relative).value();
    }
    static void follow(const rpc::FollowUp& follow_up) {
        if (follow_up) {
            follow_up();
        }
    }
    void open(const std::string& relative, const std::string& text) {
        follow(server.did_open({{"textDocument",
                                 {{"uri", uri(relative)},
                                  {"languageId", "markdown"},
                                  {"version", 1},
                                  {"text", text}}}}));
    }
    void change(const std::string& relative, const std::string& text) {
        follow(server.did_change({{"textDocument", {{"uri", uri(relative)}, {"version", 2}}},
                                  {"contentChanges", Json::array({{{"text", text}}})}}));
    }
    void watched(const std::string& relative) {
        follow(server.did_change_watched_files(
            {{"changes", Json::array({{{"uri", uri(relative)}, {"type", 2}}})}}));
    }

    // Workspace symbols, references and definitions, and the publications, one line each.
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        auto note = [&](const std::string& what, const rpc::Reply& reply) {
            std::string text = reply.error ? "error " + reply.error->message : reply.result.dump();
            out.push_back(what + " => " + text);
        };
        for (const char* query : {"", "FORMAT", "length"}) {
            note(std::string("symbols ") + query,
                 handle_workspace_symbol(server, {{"query", query}}));
        }
        for (const std::string& doc : {test_doc, source_doc}) {
            for (auto [line, character] : std::vector<std::pair<int, int>>{
                     {0, 3}, {4, 28}, {4, 60}, {8, 5}, {10, 3}, {40, 8}}) {
                Json at = {{"textDocument", {{"uri", uri(doc)}}},
                           {"position", {{"line", line}, {"character", character}}},
                           {"context", {{"includeDeclaration", true}}}};
                std::string where =
                    doc + ":" + std::to_string(line) + ":" + std::to_string(character);
                note("references " + where, handle_references(server, at));
                note("definition " + where, handle_definition(server, at));
            }
        }
        for (const auto& [uri, diagnostics] : sink_.published()) {
            out.push_back("published " + uri + " => " + diagnostics);
        }
        return out;
    }

private:
    fs::path root_;
    PublicationSink sink_;
    rpc::FrameWriter writer_;
    rpc::Client client_;

public:
    QelLanguageServer server{client_};
};

// Holds the first refresh that reaches `point` until released. The waits have a limit only so
// that a refresh that never comes fails the test instead of hanging it.
class Gate {
public:
    explicit Gate(RefreshPoint point) : point_(point) {}
    ~Gate() { release(); }

    void hold_here(RefreshPoint point) {
        if (point != point_ || used_.exchange(true)) {
            return;
        }
        reached_.set_value();
        released_.wait();
    }
    bool wait_reached() {
        return reached_future_.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    void release() {
        if (!released_set_.exchange(true)) {
            release_.set_value();
        }
    }

private:
    RefreshPoint point_;
    std::atomic<bool> used_{false};
    std::atomic<bool> released_set_{false};
    std::promise<void> reached_;
    std::future<void> reached_future_ = reached_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// Sets the hook, runs `held` on a thread of its own until it reaches the gate, runs `meanwhile`
// to its end, then lets `held` go on and waits for it.
void overlap(Server& s, RefreshPoint point, const std::function<void()>& held,
             const std::function<void()>& meanwhile) {
    auto gate = std::make_shared<Gate>(point);
    s.server.set_refresh_hook([gate](RefreshPoint p) { gate->hold_here(p); });
    std::thread thread(held);
    bool reached = gate->wait_reached();
    EXPECT_TRUE(reached) << "the held refresh never reached its point";
    if (reached) {
        meanwhile();
    }
    gate->release();
    thread.join();
}

struct Workspace {
    testing::TempDir dir;
    Workspace() {
        fs::copy(fs::path(QEL_EXAMPLES_DIR) / "workspace", dir.path(), fs::copy_options::recursive);
    }
    fs::path root() const { return dir.path(); }
    std::string text(const std::string& relative) const { return read_file(root() / relative); }
};

// A server started on the workspace as it stands, with `buffers` open.
std::vector<std::string> fresh_answers(const Workspace& ws,
                                       const std::map<std::string, std::string>& buffers) {
    Server fresh(ws.root());
    for (const auto& [relative, text] : buffers) {
        fresh.open(relative, text);
    }
    return fresh.answers();
}

void expect_same(const std::vector<std::string>& got, const std::vector<std::string>& fresh) {
    ASSERT_EQ(got.size(), fresh.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], fresh[i]);
    }
}

bool mentions(const std::vector<std::string>& answers, const std::string& what,
              const std::string& text) {
    for (const std::string& line : answers) {
        if (line.starts_with(what + " => ")) {
            return line.find(text) != std::string::npos;
        }
    }
    return false;
}

class RefreshOverlap : public testing::CachesOnAndOff {};

// A keystroke while a workspace refresh works out its package list from the texts before it:
// the package refresh for the keystroke ends first, and the list swapped in afterwards must not
// take the keystroke back.
TEST_P(RefreshOverlap, KeystrokeDuringAWorkspaceRefresh) {
    Workspace ws;
    Server s(ws.root());
    std::map<std::string, std::string> buffers = {{test_doc, ws.text(test_doc)},
                                                  {source_doc, ws.text(source_doc)}};
    for (const auto& [relative, text] : buffers) {
        s.open(relative, text);
    }
    buffers[test_doc] += "\n##### fresh_97\n\nNew.\n";
    overlap(
        s, RefreshPoint::WorkspaceListBuilt, [&] { s.watched("qel.config.toml"); },
        [&] { s.change(test_doc, buffers[test_doc]); });

    std::vector<std::string> got = s.answers();
    EXPECT_TRUE(mentions(got, "symbols ", "format.test#fresh_97"));
    EXPECT_TRUE(mentions(got, "symbols FORMAT", "format.test#fresh_97"));
    expect_same(got, fresh_answers(ws, buffers));
}

// A keystroke's package refresh works out its index from the package list in force; before it
// puts the index in, a configuration change on disk replaces the list. The index made under
// the old configuration must not replace the one made under the new.
TEST_P(RefreshOverlap, WorkspaceRefreshDuringAKeystrokesPackageRefresh) {
    Workspace ws;
    Server s(ws.root());
    std::map<std::string, std::string> buffers = {{test_doc, ws.text(test_doc)},
                                                  {source_doc, ws.text(source_doc)}};
    for (const auto& [relative, text] : buffers) {
        s.open(relative, text);
    }
    buffers[test_doc] += "\n##### fresh_97\n\nNew.\n";
    overlap(
        s, RefreshPoint::PackageIndexBuilt, [&] { s.change(test_doc, buffers[test_doc]); },
        [&] {
            ws.dir.write("units/qel.config.toml", ws.text("units/qel.config.toml") +
                                                      "\n[roots]\nexclude = "
                                                      "[\".qel/source/length.ts.md\"]\n");
            s.watched("units/qel.config.toml");
        });

    std::vector<std::string> got = s.answers();
    std::vector<std::string> fresh = fresh_answers(ws, buffers);
    // The configuration change has to show: the excluded module leaves the index.
    EXPECT_TRUE(mentions(got, "symbols ", "format.test#fresh_97"));
    EXPECT_FALSE(mentions(fresh, "symbols length", "parseLength"));
    expect_same(got, fresh);
}

INSTANTIATE_TEST_SUITE_P(Caches, RefreshOverlap, ::testing::Bool(), testing::caches_run_name);

} // namespace
} // namespace qel::lsp
