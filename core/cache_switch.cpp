/*
 * Keeps one atomic flag, on by default; relaxed access makes reads and writes atomic but orders no
 * other memory.
 */
#include "core/cache_switch.hpp"

#include <atomic>

namespace qel {

namespace {

std::atomic<bool>& flag() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

} // namespace

bool caching_enabled() noexcept {
    return flag().load(std::memory_order_relaxed);
}

void set_caching_enabled(bool enabled) noexcept {
    flag().store(enabled, std::memory_order_relaxed);
}

} // namespace qel
