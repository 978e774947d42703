// The server and `check` only ever read the workspace: a whole session of every kind of
// request leaves every file and directory as it was, byte for byte and timestamp for timestamp.

#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// What one path looked like at one moment. Access time is not among the fields, since merely
// reading a file may move it, and taking a snapshot reads them all.
struct Entry {
    std::string kind; // "file", "dir", "link"
    // Filled in for files only; directories and links keep 0.
    std::uintmax_t size = 0;
    long long mtime_ns = 0;
    long long ctime_ns = 0; // moves with any change of content, mode, owner or links
    std::string content;    // file bytes, or the target of a link

    // Compares every member, so a field added later takes part without further work.
    bool operator==(const Entry&) const = default;
};

// Binary mode keeps the bytes as they are, which both the comparison and the text sent to the
// server rely on. A file that cannot be opened reads as empty.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every entry below `root` (the root included), by relative path, without following links.
std::map<std::string, Entry> snapshot(const fs::path& root) {
    std::map<std::string, Entry> out;
    auto record = [&](const fs::path& path) {
        // `lstat` describes a link itself; `stat` would describe its target and the link branch
        // below would never be taken.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            ADD_FAILURE() << "cannot stat " << path;
            // The path is left out and the walk goes on. If only the later snapshot misses it, the
            // comparison also reports it as removed.
            return;
        }
        Entry e;
        // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. The LL suffix
        // keeps the product in 64 bits.
        e.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        e.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        if (S_ISLNK(st.st_mode)) {
            e.kind = "link";
            e.content = fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = "dir";
        } else {
            e.kind = "file";
            e.size = static_cast<std::uintmax_t>(st.st_size);
            e.content = read_file(path);
        }
        out[fs::relative(path, root).string()] = std::move(e);
    };
    // The iterator yields only what lies below the root, so the root is recorded separately. Its
    // times matter: a file created there and deleted again leaves no entry, but moves the times of
    // the directory.
    record(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        record(entry.path());
    }
    return out;
}

void expect_unchanged(const std::map<std::string, Entry>& before,
                      const std::map<std::string, Entry>& after) {
    // One pass cannot see everything. This one finds what was removed or changed, the next what
    // was created. The failures are not fatal, so a single run lists every affected path.
    for (const auto& [path, entry] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            ADD_FAILURE() << "removed: " << path;
        } else if (!(it->second == entry)) {
            ADD_FAILURE() << "changed: " << path;
        }
    }
    for (const auto& [path, entry] : after) {
        if (!before.count(path)) {
            ADD_FAILURE() << "created: " << path;
        }
    }
}

// Drives every request, notification and command the server offers against every document and
// config file of the workspace.
class Session {
public:
    // The server is held by reference and must outlive the session; the root is copied.
    Session(LspProcess& server, const fs::path& root) : server_(server), root_(root) {}

    // Goes through a whole session in protocol order and returns only after the process has ended,
    // so a snapshot taken afterwards cannot miss a late write by the server.
    void run() {
        server_.initialize({{"rootUri", uri(root_)},
                            {"workspaceFolders", {{{"uri", uri(root_)}, {"name", "ws"}}}}});
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const fs::path& p = entry.path();
            if (entry.is_regular_file() &&
                (p.extension() == ".md" || p.filename() == "qel.config.toml")) {
                files.push_back(p);
            }
        }
        // Without files the loops below would do nothing and the test would pass without having
        // tried anything.
        ASSERT_FALSE(files.empty());
        request("workspace/symbol", {{"query", ""}});
        request("workspace/executeCommand", {{"command", "qel.resolvedLanguages"}});
        for (const fs::path& file : files) {
            exercise(file);
        }
        // The editor reports files created, changed and deleted (none of them really are).
        Json changes = Json::array();
        // 1, 2 and 3 are the protocol's codes for created, changed and deleted. Every file is
        // reported three times in a single notification, so the last news of each is that it is
        // gone although it is still on disk.
        for (int type : {1, 2, 3}) {
            for (const fs::path& file : files) {
                changes.push_back({{"uri", uri(file)}, {"type", type}});
            }
        }
        server_.notify("workspace/didChangeWatchedFiles", {{"changes", changes}});
        request("workspace/symbol", {{"query", "a"}});
        request("shutdown", nullptr);
        server_.notify("exit");
        EXPECT_EQ(server_.wait_exit(), 0) << server_.stderr_text();
    }

private:
    static std::string uri(const fs::path& path) { return rpc::path_to_uri(path).value(); }

    // Ids are increased before use, so none repeats within the session. An error reply fails the
    // test but is still returned, and the session carries on.
    Json request(const std::string& method, const Json& params) {
        int id = ++next_id_;
        server_.request(id, method, params);
        Json reply = server_.wait_response(id, std::chrono::seconds(60));
        EXPECT_TRUE(reply.contains("result")) << method << ": " << reply.dump();
        return reply;
    }

    // Takes one file through an editor's life with it: open as version 1, query, edit to version
    // 2, save, edit back as version 3, close. The versions must keep rising even when the old text
    // returns.
    void exercise(const fs::path& file) {
        const std::string doc = uri(file);
        std::string text = read_file(file);
        server_.notify(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", doc}, {"languageId", "markdown"}, {"version", 1}, {"text", text}}}});
        const Json id = {{"uri", doc}};
        // Text after the last newline counts as a line even when empty, so two newlines make three
        // lines. Every third line is probed to limit the number of requests: 11 lines give 0, 3, 6
        // and 9. Character 3 may lie past the end of a short line.
        int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        for (int line = 0; line < lines; line += 3) {
            const Json at = {{"textDocument", id},
                             {"position", {{"line", line}, {"character", 3}}}};
            request("textDocument/hover", at);
            request("textDocument/completion", at);
            request("textDocument/definition", at);
            // A copy, because only this request needs the extra `context` member.
            Json refs = at;
            refs["context"] = {{"includeDeclaration", true}};
            request("textDocument/references", refs);
            const Json range = {{"start", {{"line", line}, {"character", 0}}},
                                {"end", {{"line", line}, {"character", 3}}}};
            request("textDocument/codeAction",
                    {{"textDocument", id}, {"range", range}, {"context", {{"diagnostics", {}}}}});
            Json resolved =
                request("workspace/executeCommand",
                        {{"command", "qel.resolveGeneratedPosition"},
                         {"arguments", {{{"markdown_uri", doc}, {"position", at["position"]}}}}});
            const Json& location = resolved["result"];
            // Not every position maps to generated code. Only where the command names a location
            // is there something to map back.
            if (location.is_object() && location.contains("uri")) {
                exercise_generated(location);
            }
        }
        request("textDocument/documentSymbol", {{"textDocument", id}});
        request("textDocument/formatting", {{"textDocument", id}, {"options", Json::object()}});
        // An edit, a save with and without text, an edit back and a close.
        server_.notify("textDocument/didChange",
                       {{"textDocument", {{"uri", doc}, {"version", 2}}},
                        {"contentChanges", {{{"text", text + "\n## Extra\n\n[[nowhere]]\n"}}}}});
        // The server is merely told of a save. This text differs from both the edited buffer and
        // the file, so a server that wrote out any of them would be caught by the comparison.
        server_.notify("textDocument/didSave",
                       {{"textDocument", id}, {"text", text + "\n## Extra\n"}});
        server_.notify("textDocument/didSave", {{"textDocument", id}});
        server_.notify("textDocument/didChange", {{"textDocument", {{"uri", doc}, {"version", 3}}},
                                                  {"contentChanges", {{{"text", text}}}}});
        request("textDocument/documentSymbol", {{"textDocument", id}});
        server_.notify("textDocument/didClose", {{"textDocument", id}});
    }

    // Feeds a location the server produced back into its four remapping commands, so the URI and
    // range have the form it hands out itself.
    void exercise_generated(const Json& location) {
        const Json& generated = location["uri"];
        const Json& range = location["range"];
        request("workspace/executeCommand",
                {{"command", "qel.remapGeneratedRange"},
                 {"arguments", {{{"uri", generated}, {"range", range}}}}});
        request("workspace/executeCommand", {{"command", "qel.remapGeneratedLocations"},
                                             {"arguments", {{{"locations", {location}}}}}});
        // The server is asked where these edits would belong, not to apply them. An "x" that
        // reached a file would show up in the second snapshot.
        const Json edits = {{{"range", range}, {"newText", "x"}}};
        request("workspace/executeCommand",
                {{"command", "qel.remapGeneratedTextEdits"},
                 {"arguments", {{{"uri", generated}, {"edits", edits}}}}});
        request("workspace/executeCommand",
                {{"command", "qel.remapGeneratedTextDocumentEdits"},
                 {"arguments", {{{"documents", {{{"uri", generated}, {"edits", edits}}}}}}}});
    }

    LspProcess& server_;
    fs::path root_;
    int next_id_ = 0;
};

TEST(ReadOnly, AFullSessionAndACheckRunLeaveTheWorkspaceAsItWas) {
    const fs::path fixtures(QEL_FIXTURES_DIR);
    // The second source is found by going two levels up from the fixtures: from `a/b/c` it would
    // be `a/examples/workspace`.
    const fs::path sources[] = {fixtures / "basic",
                                fixtures.parent_path().parent_path() / "examples" / "workspace"};
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        TempDir dir;
        const fs::path root = dir.path() / "ws";
        fs::copy(source, root, fs::copy_options::recursive);
        // Taken after the copy and before the server starts, so the times written by copying are
        // part of the starting state.
        const auto before = snapshot(root);

        LspProcess server;
        Session(server, root).run();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"check", root.string()},
              std::vector<std::string>{"check", "--format", "json", "."}}) {
            CommandResult result = run_server_command(args, root);
            // Both statuses are accepted because the test is about the files, not about what
            // `check` finds in them.
            EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
        }
        // The server and both `check` runs share the one earlier snapshot, so a difference found
        // here may come from any of the three.
        expect_unchanged(before, snapshot(root));
    }
}

} // namespace
} // namespace qel::testing
