#pragma once

#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Checks one authoring document against the authoring conventions and appends the findings,
// each an error about `path` without line or column (legacy tables take the package's policy),
// to the run state. The package supplies the switches, the label overrides and the root; the
// descriptors are those of the calling thread's descriptor root. Returns the document's covers
// list.
std::vector<std::string> validate_doc_text(const Package& package, bool is_test, const Lang& lang,
                                           const std::filesystem::path& path, std::string_view text,
                                           RunState& run_state);

} // namespace qel
