#include "rpc/cancel.hpp"

#include <utility>

namespace rpc {

namespace {
thread_local std::shared_ptr<CancelToken> current_token;
}

std::shared_ptr<CancelToken> current_cancel_token() {
    return current_token;
}

void check_cancelled() {
    if (current_token && current_token->cancelled()) {
        throw Cancelled{};
    }
}

CancelScope::CancelScope(std::shared_ptr<CancelToken> token)
    : previous_(std::exchange(current_token, std::move(token))) {}

CancelScope::~CancelScope() {
    current_token = std::move(previous_);
}

} // namespace rpc
