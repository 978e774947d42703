#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/doc_profile.hpp"
#include "core/markdown/places.hpp"
#include "core/markdown/sections.hpp"

#include <filesystem>
#include <string_view>

namespace qel {

// A table cell that says nothing: blank, or "-", once white space and surrounding backticks
// are stripped.
bool is_empty_table_cell(std::string_view cell);

// Each row of the Exports table needs a summary and, outside tests and root-module documents,
// an H5 shared definition with prose; in an implementation that definition must sit in
// ## Source, right before the code it describes. `is_root_module` exempts documents whose
// exports are re-exports of other modules.
void check_documented_exports(const std::filesystem::path& path, std::string_view text,
                              DocProfile profile, bool is_root_module, const SectionMap& sections,
                              RunState& run_state);

// Each import from the package, its internals or the workspace must name the document it comes
// from, so that readers and the link checks can follow it.
// With `places`, each finding points at its table row.
void check_documented_imports(const std::filesystem::path& path, const SectionMap& sections,
                              RunState& run_state, const DocumentPlaces* places = nullptr);

} // namespace qel
