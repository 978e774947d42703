#pragma once

#include <atomic>
#include <memory>

namespace rpc {

// Set by $/cancelRequest; checked at the request's wait points.
class CancelToken {
public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

// Thrown at a wait point of a cancelled request; the dispatcher answers it with -32800.
struct Cancelled {};

// The token of the request this thread is working on, if any.
std::shared_ptr<CancelToken> current_cancel_token();

// Throws Cancelled when the current request has been cancelled.
void check_cancelled();

// Makes `token` current for this thread for the guard's lifetime.
class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<CancelToken> token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::shared_ptr<CancelToken> previous_;
};

} // namespace rpc
