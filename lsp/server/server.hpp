#pragma once

#include "lsp/protocol/position_encoding.hpp"
#include "lsp/protocol/publisher.hpp"
#include "lsp/server/kept_findings.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/dispatcher.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qel::lsp {

class QelLanguageServer {
public:
    explicit QelLanguageServer(rpc::Client& client);

    // Fills the dispatcher's method table, one line per method.
    void register_handlers(rpc::Dispatcher& dispatcher);

    rpc::Reply initialize(const rpc::Json& params);
    void initialized();
    rpc::Reply shutdown();

    // Document synchronisation. Each returns the part that runs after the open-file table has
    // been updated in arrival order.
    rpc::FollowUp did_open(const rpc::Json& params);
    rpc::FollowUp did_change(const rpc::Json& params);
    rpc::FollowUp did_save(const rpc::Json& params);
    rpc::FollowUp did_close(const rpc::Json& params);
    rpc::FollowUp did_change_watched_files(const rpc::Json& params);

    void reindex_workspace();
    void refresh_workspace();
    // Rebuilds the index of the package holding `path`; its open documents, for revalidation.
    std::vector<OpenDocument> refresh_package_for_path(const std::filesystem::path& path);
    // `text_generation` is the generation of `text` when it is an open document's text, else 0.
    // `shared` serves the inputs the documents of one package read alike, within one action.
    void validate_document(const std::string& uri, const std::string& text,
                           std::uint64_t text_generation, PackageInputs* shared = nullptr);

    // Where a refresh has worked out its result and is about to put it in force. A test sets a
    // hook (before any traffic) that holds one refresh there while another runs, so that an
    // overlap that timing makes rare happens every time.
    enum class RefreshPoint { WorkspaceListBuilt, PackageIndexBuilt };
    void set_refresh_hook(std::function<void(RefreshPoint)> hook) {
        refresh_hook_ = std::move(hook);
    }

    const std::shared_ptr<SharedState>& shared_state() const { return shared_; }
    PositionEncoding position_encoding() const { return encoding_.load(); }

private:
    enum class ChangeClass { Workspace, Package, Document };
    ChangeClass change_class(const std::filesystem::path& path) const; // read lock held
    void act_on_change(ChangeClass change, const std::string& uri,
                       const std::filesystem::path& path, const std::string& text,
                       std::uint64_t generation);
    // What follows a change of an open document's text (did_open, did_change): the change is
    // classified under the read lock, then acted on.
    rpc::FollowUp after_text_change(std::string uri, std::filesystem::path path, std::string text,
                                    std::uint64_t generation);

    // Workspace refreshes run one at a time; a refresh asked for while another runs is covered
    // by the next one to start (see refresh_workspace).
    std::mutex refresh_mutex_;
    std::atomic<std::uint64_t> refresh_requests_{0};
    std::uint64_t refresh_requests_covered_ = 0; // guarded by refresh_mutex_

    void reached(RefreshPoint point) const {
        if (refresh_hook_) {
            refresh_hook_(point);
        }
    }
    std::function<void(RefreshPoint)> refresh_hook_;

    // Says how changes on disk are learnt, whenever that is new (a watch limit reached).
    void log_watch_mode();
    std::mutex watch_mode_mutex_;
    std::string watch_mode_logged_;

    rpc::Client& client_; // used only to publish diagnostics
    std::shared_ptr<SharedState> shared_;
    DiagnosticsPublisher publisher_;
    KeptFindings kept_findings_;
    std::atomic<PositionEncoding> encoding_{PositionEncoding::Utf16};
};

} // namespace qel::lsp
