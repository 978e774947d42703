#pragma once

#include "lsp/state.hpp"
#include "rpc/dispatcher.hpp"

#include <memory>

namespace qel::lsp {

class QelLanguageServer {
public:
    explicit QelLanguageServer(rpc::Client& client);

    // Fills the dispatcher's method table, one line per method.
    void register_handlers(rpc::Dispatcher& dispatcher);

    rpc::Reply initialize(const rpc::Json& params);
    void initialized();
    rpc::Reply shutdown();

    const std::shared_ptr<SharedState>& shared_state() const { return shared_; }

private:
    void reindex_workspace();

    rpc::Client& client_; // used only to publish diagnostics
    std::shared_ptr<SharedState> shared_;
};

} // namespace qel::lsp
