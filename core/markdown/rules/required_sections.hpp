#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/doc_profile.hpp"
#include "core/markdown/sections.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace qel {

// The canonical titles a document of the profile must have, in the order they are reported.
const std::vector<std::string_view>& required_sections_for_profile(DocProfile profile);

// Reports each required section the document lacks, and, for an overview, the sections an
// overview must not have (an overview describes a directory, not one module).
void check_required_sections(const std::filesystem::path& path, DocProfile profile,
                             const SectionMap& sections, RunState& run_state);

// Every document that generates code must carry some; `all_code` is the whole document's
// fenced code.
void check_code_required(const std::filesystem::path& path, DocProfile profile,
                         std::string_view all_code, RunState& run_state);

} // namespace qel
