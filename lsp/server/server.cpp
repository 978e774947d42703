/*
 * Connects LSP method names to their handlers and carries out the start-up and shutdown exchange.
 * The initialize handler stores the workspace roots and the position encoding, and the initialized
 * handler then builds the first package list from those roots, so the two must run in that order.
 * Handlers and the follow-ups they return work on one SharedState, whose contents are read and
 * written under its lock. The encoding lives outside that lock in an atomic.
 */
#include "lsp/server/server.hpp"
#include "core/cache_switch.hpp"
#include "core/fs_watch.hpp"

#include "lsp/commands/command_table.hpp"
#include "lsp/commands/execute_command.hpp"
#include "lsp/features/code_action.hpp"
#include "lsp/features/completion.hpp"
#include "lsp/features/hover.hpp"
#include "lsp/features/navigation.hpp"
#include "lsp/features/symbols.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/initialize_result.hpp"
#include "rpc/log.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace {

std::shared_ptr<spdlog::logger> log() {
    return rpc::logger("qel_lsp");
}

// Roots come from workspaceFolders when the key is there (even as an empty list), else from
// rootUri. Folders that are not file URIs are skipped.
std::vector<std::filesystem::path> roots_from(const InitializeParams& params) {
    std::vector<std::filesystem::path> roots;
    if (params.workspace_folders) {
        for (const std::string& uri : *params.workspace_folders) {
            if (auto path = rpc::uri_to_path(uri)) {
                roots.push_back(*path);
            }
        }
        return roots;
    }
    if (params.root_uri) {
        if (auto path = rpc::uri_to_path(*params.root_uri)) {
            roots.push_back(*path);
        }
    }
    return roots;
}

} // namespace

// The client is held by reference, here and in what the publisher is given, so it has to outlive
// the server.
QelLanguageServer::QelLanguageServer(rpc::Client& client)
    : client_(client), shared_(std::make_shared<SharedState>()), publisher_(client) {}

// The handlers capture this, so the server must stay alive for as long as the dispatcher can call
// them.
void QelLanguageServer::register_handlers(rpc::Dispatcher& d) {
    using rpc::Json;
    d.on_request("initialize", [this](const Json& p) { return initialize(p); });
    // The first index is built before any later message is looked at, so documents opened right
    // after start-up are already seen inside their packages.
    d.on_notification("initialized", [this](const Json&) -> rpc::FollowUp {
        initialized();
        // The follow-up holds its own copy of the shared pointer instead of this, which keeps the
        // state alive until the follow-up is done with it.
        return [shared = shared_] { prepare_module_references(*shared); };
    });
    d.on_request("shutdown", [this](const Json&) { return shutdown(); });
    d.on_notification("textDocument/didOpen", [this](const Json& p) { return did_open(p); });
    d.on_notification("textDocument/didChange", [this](const Json& p) { return did_change(p); });
    d.on_notification("textDocument/didSave", [this](const Json& p) { return did_save(p); });
    d.on_notification("textDocument/didClose", [this](const Json& p) { return did_close(p); });
    d.on_notification("workspace/didChangeWatchedFiles",
                      [this](const Json& p) { return did_change_watched_files(p); });
    d.on_request("textDocument/completion",
                 [this](const Json& p) { return handle_completion(*this, p); });
    d.on_request("textDocument/hover", [this](const Json& p) { return handle_hover(*this, p); });
    d.on_request("textDocument/definition",
                 [this](const Json& p) { return handle_definition(*this, p); });
    d.on_request("textDocument/references",
                 [this](const Json& p) { return handle_references(*this, p); });
    d.on_request("textDocument/documentSymbol",
                 [this](const Json& p) { return handle_document_symbol(*this, p); });
    d.on_request("workspace/symbol",
                 [this](const Json& p) { return handle_workspace_symbol(*this, p); });
    d.on_request("textDocument/codeAction",
                 [this](const Json& p) { return handle_code_action(*this, p); });
    d.on_request("workspace/executeCommand",
                 [this](const Json& p) { return handle_execute_command(*this, p); });
    // Answered, though not announced: editors may send them regardless.
    d.on_request("textDocument/formatting", [](const Json&) { return rpc::Reply(nullptr); });
    // A null result means there are no edits to apply, so an editor that sends the request gets an
    // answer rather than an error.
    d.on_request("textDocument/rename", [](const Json&) { return rpc::Reply(nullptr); });
}

rpc::Reply QelLanguageServer::initialize(const rpc::Json& params) {
    log()->info("qel-lsp initializing");
    InitializeParams decoded = read_initialize_params(params);
    std::vector<std::filesystem::path> roots = roots_from(decoded);
    // With no folder list and no usable root URI the lock is not taken. An empty folder list does
    // enter the block, but the loop then adds nothing.
    if (decoded.workspace_folders || !roots.empty()) {
        rpc::WriteGuard guard(shared_->lock);
        for (auto& root : roots) {
            shared_->state.roots.push_back(std::move(root));
        }
    }
    // The reply below is built from the stored value, so the encoding announced to the client is
    // the one position_encoding() hands out later.
    encoding_ = negotiate_position_encoding(params);
    return initialize_result(encoding_, command_names());
}

void QelLanguageServer::initialized() {
    log()->info("qel-lsp initialized");
    // Runs to completion before the watch mode is logged, so the mode reported is the one in force
    // after the first indexing.
    reindex_workspace();
    log_watch_mode();
}

// Logs the mode only when it differs from the last one logged, so callers may call this often: two
// calls in a row with caches off write one line. The mutex guards the remembered string against
// concurrent calls.
void QelLanguageServer::log_watch_mode() {
    std::string mode = caching_enabled() ? qel::fs::watch_mode() : "asked afresh (caches off)";
    std::lock_guard lock(watch_mode_mutex_);
    if (mode != watch_mode_logged_) {
        // Logged before the move on the next line, which leaves mode without a dependable value.
        log()->info("changes on disk: {}", mode);
        watch_mode_logged_ = std::move(mode);
    }
}

// Only logs and acknowledges the request; the state and the index stay as they are.
rpc::Reply QelLanguageServer::shutdown() {
    log()->info("qel-lsp shutting down");
    return rpc::Reply(nullptr);
}

} // namespace qel::lsp
