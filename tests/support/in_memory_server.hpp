#pragma once

// The server object with nobody at the other end: tests call its handlers directly, and what it
// publishes is dropped.

#include "lsp/server/server.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/transport.hpp"

#include <string_view>

namespace qel::testing {

class InMemoryServer {
public:
    InMemoryServer() : writer_(sink_), client_(writer_), server(client_) {}

private:
    class NullSink : public rpc::ByteSink {
    public:
        bool write(std::string_view) override { return true; }
    };

    // Declared before the server, which keeps a reference to the client.
    NullSink sink_;
    rpc::FrameWriter writer_;
    rpc::Client client_;

public:
    lsp::QelLanguageServer server;
};

} // namespace qel::testing
