// Raw bytes into the framing reader and the dispatcher, with the real server behind them. Each
// input is one session that already went through initialize over a small package, so what
// follows reaches the document and request handlers.

#include "fuzz_support.hpp"
#include "lsp/server/server.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/message.hpp"
#include "rpc/transport.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <cstring>

namespace {

class StringSource : public rpc::ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        // Small, uneven reads so frames straddle read boundaries.
        std::size_t n = std::min({size, bytes_.size() - pos_, std::size_t{7} + pos_ % 13});
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

class DiscardSink : public rpc::ByteSink {
public:
    bool write(std::string_view) override { return true; }
};

std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string session_prefix() {
    rpc::Json folder = {{"uri", rpc::path_to_uri(qel::fuzz::fixture_root()).value()},
                        {"name", "pkg"}};
    rpc::Json init = {{"jsonrpc", "2.0"},
                      {"id", 0},
                      {"method", "initialize"},
                      {"params",
                       {{"capabilities", rpc::Json::object()},
                        {"workspaceFolders", rpc::Json::array({folder})}}}};
    rpc::Json initialized = {
        {"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", rpc::Json::object()}};
    return frame(init.dump()) + frame(initialized.dump());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
    qel::fuzz::fixture_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string prefix = session_prefix();
    StringSource input(prefix + std::string(reinterpret_cast<const char*>(data), size));
    DiscardSink output;
    rpc::Dispatcher dispatcher(output, 2);
    qel::lsp::QelLanguageServer server(dispatcher.client());
    server.register_handlers(dispatcher);
    dispatcher.run(input);
    return 0;
}
