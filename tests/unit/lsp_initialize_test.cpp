/*
 * Initializes an in-memory server with different client parameters and compares the workspace
 * roots it ends up with. Folders take precedence over rootUri, and URIs that are not file URIs add
 * no root.
 */
#include "lsp/server/server.hpp"

#include "rpc/message.hpp"
#include "support/in_memory_server.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

// Starts a new server for each call, so roots from one case cannot leak into the next, and keeps
// the order in which the server stores them.
std::vector<std::string> roots_after(const rpc::Json& params) {
    qel::testing::InMemoryServer in_memory;
    QelLanguageServer& server = in_memory.server;
    server.initialize(params);
    std::vector<std::string> out;
    for (const auto& root : server.shared_state()->state.roots) {
        out.push_back(root.string());
    }
    return out;
}

TEST(Initialize, RootsComeFromFoldersElseRootUri) {
    using J = rpc::Json;
    struct Case {
        const char* name;
        J params;
        std::vector<std::string> roots;
    };
    const Case cases[] = {
        {"empty folders win over rootUri",
         {{"workspaceFolders", J::array()}, {"rootUri", "file:///r"}},
         {}},
        {"non-file folders are skipped",
         {{"workspaceFolders",
           {{{"uri", "untitled:x"}, {"name", "a"}}, {{"uri", "file:///w/b"}, {"name", "b"}}}}},
         {"/w/b"}},
        {"folders keep their order",
         {{"workspaceFolders", {{{"uri", "file:///z"}}, {{"uri", "file:///a"}}}}},
         {"/z", "/a"}},
        {"rootUri alone", {{"rootUri", "file:///r%20s"}}, {"/r s"}},
        {"null folders fall back to rootUri",
         {{"workspaceFolders", nullptr}, {"rootUri", "file:///r"}},
         {"/r"}},
        {"rootPath is ignored", {{"rootPath", "/p"}}, {}},
        {"nothing at all", J::object(), {}},
        {"rootUri of another scheme", {{"rootUri", "http://x/y"}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roots_after(c.params), c.roots) << c.name;
    }
}

} // namespace
} // namespace qel::lsp
