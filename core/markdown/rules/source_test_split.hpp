#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/sections.hpp"

#include <filesystem>

namespace qel {

// Source code belongs in source documents and test code in test documents: generation never
// takes the other kind's section, so code written there would silently go nowhere.
void check_source_test_split(const std::filesystem::path& path, bool is_test,
                             const SectionMap& sections, const BlockMap& blocks,
                             RunState& run_state);

} // namespace qel
