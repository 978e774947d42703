#pragma once

#include "lsp/protocol/publisher.hpp"
#include "rpc/message.hpp"

#include <cstdint>
#include <string>

namespace qel::lsp {

struct DiagnosticsPublisher::Publication {
    std::string uri;
    rpc::Json diagnostics;
    std::uint64_t seen_generation = 0; // the text generation its validation saw
};

} // namespace qel::lsp
