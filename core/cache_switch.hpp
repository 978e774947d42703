#pragma once

// One process-wide switch for every cache of the library. With caches off, each question is
// answered from the file system afresh, which is the reference the caches must agree with.

namespace qel {

bool caching_enabled() noexcept;
void set_caching_enabled(bool enabled) noexcept;

} // namespace qel
