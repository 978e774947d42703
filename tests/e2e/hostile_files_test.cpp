// Workspace files the server cannot or should not read: it says so in its log, and goes on
// serving the editor.

#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/workspace_copy.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

fs::path examples_workspace() {
    return fs::path(QEL_FIXTURES_DIR).parent_path().parent_path() / "examples" / "workspace";
}

// The basic fixture unless another source is named.
struct Workspace : WorkspaceCopy {
    explicit Workspace(const fs::path& source = fs::path(QEL_FIXTURES_DIR) / "basic")
        : WorkspaceCopy(source) {}
};

// Peak resident memory of a running process, in KiB, from /proc (0 if unknown).
long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Opens a document, then asks for what an editor asks for; every request must be answered.
void exercise(LspProcess& server, const Workspace& ws, const std::string& text,
              const std::string& document = "app/.qel/source/util.ts.md") {
    const std::string uri = ws.uri(document);
    server.notify("textDocument/didOpen", open_params(uri, text));
    std::optional<Json> pub =
        server.wait_notification("textDocument/publishDiagnostics", std::chrono::seconds(60));
    ASSERT_TRUE(pub.has_value()) << server.stderr_text();
    const Json position = {{"line", 0}, {"character", 0}};
    const std::pair<const char*, Json> requests[] = {
        {"workspace/symbol", {{"query", ""}}},
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", position}}},
        {"textDocument/completion", {{"textDocument", {{"uri", uri}}}, {"position", position}}},
        {"textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}},
        {"workspace/executeCommand", {{"command", "qel.resolvedLanguages"}}},
    };
    int id = 10;
    for (const auto& [method, params] : requests) {
        server.request(++id, method, params);
        Json reply = server.wait_response(id, std::chrono::seconds(60));
        EXPECT_TRUE(reply.contains("result")) << method << ": " << reply.dump();
    }
    // A save that makes the server read the file from disk, and a watched-file event that
    // makes it reindex.
    server.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    server.notify("workspace/didChangeWatchedFiles",
                  {{"changes", {{{"uri", ws.uri("app/qel.config.toml")}, {"type", 2}}}}});
    server.request(++id, "workspace/symbol", {{"query", ""}});
    EXPECT_TRUE(server.wait_response(id, std::chrono::seconds(60)).contains("result"));
}

void expect_clean_exit(LspProcess& server) {
    server.request("bye", "shutdown", nullptr);
    server.wait_response("bye");
    server.notify("exit");
    EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
}

bool on_path(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Root reads everything whatever its mode, so the server runs as "nobody" then.
constexpr uid_t nobody = 65534;

void make_readable_by_all(const fs::path& root) {
    fs::permissions(root, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) {
            continue;
        }
        fs::perms extra = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        if (entry.is_directory()) {
            extra |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        }
        fs::permissions(entry.path(), extra, fs::perm_options::add);
    }
}

TEST(HostileFiles, UnreadableFilesAndDirectoriesAreLoggedAndServed) {
    std::vector<std::string> launcher;
    if (::geteuid() == 0) {
        if (!on_path("setpriv")) {
            GTEST_SKIP() << "running as root and setpriv is missing: cannot drop privileges, and "
                            "root reads files whatever their mode";
        }
        launcher = {"setpriv", "--reuid=" + std::to_string(nobody),
                    "--regid=" + std::to_string(nobody), "--clear-groups"};
    }
    struct Case {
        const char* name;
        const char* relative; // made unreadable ("" for the workspace root)
        const char* expected_log;
    };
    const Case cases[] = {
        // Skipped like any document whose language cannot be found; nothing to log.
        {"a source document", "app/.qel/source/main.ts.md", ""},
        {"a directory of documents", "app/.qel/source/locked", "Permission denied"},
        {"the package metadata", "app/package.json", ""},
        {"the package config", "app/qel.config.toml", "Permission denied"},
        {"a language descriptor", "app/.qel/descriptors/languages/typescript.toml",
         "Permission denied"},
        {"the workspace root", "", "failed to discover packages in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        const std::string text = ws.text("app/.qel/source/util.ts.md");
        ws.dir.write("app/.qel/source/locked/hidden.ts.md", text);
        make_readable_by_all(ws.dir.path());
        // Without a home of its own, the server's look for per-user descriptors stays here.
        ws.dir.mkdir("home");
        fs::permissions(ws.path("home"), fs::perms::all);
        fs::permissions(ws.path(c.relative), fs::perms::none);

        LspProcess server({}, {{"HOME", ws.path("home").string()}}, launcher);
        server.initialize({{"rootUri", ws.uri("")}});
        exercise(server, ws, text);
        if (*c.expected_log != '\0') {
            EXPECT_NE(server.stderr_text().find(c.expected_log), std::string::npos)
                << server.stderr_text();
        }
        expect_clean_exit(server);
    }
}

// Configuration-like files are a few kilobytes; one of 100 MB is refused with a reason
// instead of being read and parsed, by the server and by `check`.
TEST(HostileFiles, HundredMegabyteConfigurationFilesAreRefused) {
    struct Case {
        const char* name;
        const char* relative;
        std::string head; // valid content, then a hole up to the size, then the tail
        std::string tail;
    };
    const Case cases[] = {
        {"package metadata", "units/package.json", R"({"name": "units", "version": "1.0.0",)",
         R"("x": 1})"},
        {"package config", "units/qel.config.toml", "[package]\nenabled = true\n", "\n"},
        {"language descriptor", ".qel/shared/descriptors/languages/huge.toml",
         "id = \"huge\"\nmatch_suffixes = [\"huge\"]\n", "\n"},
    };
    const std::size_t size = 100u * 1024 * 1024;
    const std::string document = "units/.qel/source/format.ts.md";
    const std::string overview = "units/.qel/source/overview.md";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws(examples_workspace());
        {
            // The middle is left as a hole: the size alone must get the file refused, before
            // a byte of it is read, so writing 100 MB for real would only slow the test down.
            std::ofstream out(ws.path(c.relative), std::ios::binary | std::ios::trunc);
            out << c.head;
            out.seekp(static_cast<std::streamoff>(size - c.tail.size()));
            out << c.tail;
        }
        ASSERT_EQ(fs::file_size(ws.path(c.relative)), size);

        CommandResult check = run_server_command({"check", "."}, ws.dir.path());
        EXPECT_NE(check.out.find(std::string(c.relative) + ":1:1: error: "), std::string::npos)
            << check.out;
        EXPECT_NE(check.out.find("file is too large"), std::string::npos) << check.out;

        LspProcess server;
        server.initialize({{"rootUri", ws.uri("")}});
        exercise(server, ws, ws.text(document), document);
        // The overview is what reads the package metadata; its findings say what is wrong.
        server.notify("textDocument/didOpen", open_params(ws.uri(overview), ws.text(overview)));
        std::string overview_findings;
        while (std::optional<Json> pub = server.wait_notification("textDocument/publishDiagnostics",
                                                                  std::chrono::seconds(60))) {
            if ((*pub)["params"]["uri"] == ws.uri(overview)) {
                overview_findings = (*pub)["params"]["diagnostics"].dump();
                break;
            }
        }
        std::string told = overview_findings + server.stderr_text();
        EXPECT_NE(told.find("file is too large"), std::string::npos) << told;
        std::cout << "[ peak RSS ] " << c.name << ": " << peak_rss_kib(server.pid()) << " KiB\n";
        expect_clean_exit(server);
    }
}

} // namespace
} // namespace qel::testing
