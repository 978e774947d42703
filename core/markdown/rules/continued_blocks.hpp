#pragma once

#include "core/diagnostics.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Reports each closed code block that reads as the continuation of the block right before it:
// generation joins blocks with a blank line and prose in between is lost, so an expression or
// statement split across two blocks is a trap for the reader. `merge_prefixes` are the
// language's own continuation starts (for example a method chain), checked after a block that
// ends with ";".
void check_continued_code_blocks(const std::filesystem::path& path, std::string_view text,
                                 const std::vector<std::string>& merge_prefixes,
                                 RunState& run_state);

} // namespace qel
