#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/label_overrides.hpp"

#include <filesystem>
#include <string_view>

namespace qel {

// Reports every H2 heading whose canonical title an earlier heading already has. Aliases count
// as the same section, since the section map would silently keep only the later one.
void check_duplicate_sections(const std::filesystem::path& path, std::string_view text,
                              const LabelOverrides& overrides, bool is_test, RunState& run_state);

} // namespace qel
