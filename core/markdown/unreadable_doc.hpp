#pragma once

#include "core/diagnostics.hpp"

#include <filesystem>
#include <string>

namespace qel {

// An authoring document whose file could not be read, with the system's error text: an error
// for the path, without line.
Diagnostic unreadable_implementation_md(const std::filesystem::path& path,
                                        const std::string& error);

} // namespace qel
