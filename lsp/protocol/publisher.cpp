#include "lsp/protocol/publisher.hpp"

#include "rpc/message.hpp"

namespace qel::lsp {

bool DiagnosticsPublisher::publish(const std::string& uri, rpc::Json diagnostics,
                                   std::uint64_t seen_generation) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = published_.try_emplace(uri, seen_generation);
    if (!inserted) {
        if (seen_generation < it->second) {
            return false;
        }
        it->second = seen_generation;
    }
    rpc::Json params = rpc::Json::object();
    params["uri"] = uri;
    params["diagnostics"] = std::move(diagnostics);
    // Sent under the mutex, so two publications for one URI cannot overtake each other.
    client_.notify("textDocument/publishDiagnostics", params);
    return true;
}

} // namespace qel::lsp
