#include "lsp/server.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/log.hpp"
#include "rpc/transport.hpp"

#include <csignal>
#include <cstdio>
#include <exception>

int main() {
    // A client that goes away must not kill us with SIGPIPE; writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    rpc::install_log();
    try {
        rpc::FdSource input(0);
        rpc::FdSink output(1);
        rpc::Dispatcher dispatcher(output);
        qel::lsp::QelLanguageServer server(dispatcher.client());
        server.register_handlers(dispatcher);
        dispatcher.run(input);
    } catch (const std::exception& err) {
        std::fprintf(stderr, "qel-lsp: fatal: %s\n", err.what());
        return 1;
    }
    return 0;
}
