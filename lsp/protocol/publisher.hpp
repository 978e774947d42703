#pragma once

#include "rpc/dispatcher.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qel::lsp {

// Publishes diagnostics so that, for every document, the list last published comes from the
// newest state the server had: each publication carries the text generation its validation
// saw, and one that saw less than what was already published for the URI is dropped.
class DiagnosticsPublisher {
public:
    explicit DiagnosticsPublisher(rpc::Client& client) : client_(client) {}

    // False when a newer publication for the URI made this one stale.
    bool publish(const std::string& uri, rpc::Json diagnostics, std::uint64_t seen_generation);

private:
    rpc::Client& client_;
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> published_;
};

} // namespace qel::lsp
