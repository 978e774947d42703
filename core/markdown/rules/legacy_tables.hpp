#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/sections.hpp"

#include <filesystem>

namespace qel {

// Imports and exports used to be tables of metadata; the finding nudges authors towards the
// current form, with the severity the package chooses.
void check_legacy_tables(const std::filesystem::path& path, const SectionMap& sections,
                         DiagnosticPolicy policy, RunState& run_state);

} // namespace qel
