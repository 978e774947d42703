#pragma once

#include "core/diagnostics.hpp"

#include <filesystem>
#include <string_view>

namespace qel {

// Reports fences that are never closed, and fences that a new opener (a fence line with an info
// string) interrupts. Unlike the shared fence rule, the interrupting opener is taken as the open
// fence from then on, so one forgotten closer is reported once instead of swallowing the rest of
// the document.
void check_code_fence_integrity(const std::filesystem::path& path, std::string_view text,
                                RunState& run_state);

} // namespace qel
