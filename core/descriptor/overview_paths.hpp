#pragma once

// Which authoring documents are overviews or root modules, by their paths.

#include "core/config/config.hpp"

#include <filesystem>
#include <optional>

namespace qel {

enum class PackageOverviewKind { Source, Test };

// The file name is exactly "overview.md" (at any depth).
bool is_overview_markdown_path(const std::filesystem::path& path);

// The file name resolves to one language whose descriptor names it as a root module.
bool is_root_module_markdown_path(const std::filesystem::path& path);

// The top-level "overview.md" of the package's source (or, with `test`, test) Markdown root.
// Without a package root, any path ending with "<markdown root>/overview.md" counts.
bool is_package_overview_markdown_path(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& package_root,
                                       const Roots& roots, bool test);

// The source overview if the path is one, else the test overview if it is one, else none.
std::optional<PackageOverviewKind>
package_overview_kind_for_path(const std::filesystem::path& path,
                               const std::optional<std::filesystem::path>& package_root,
                               const Roots& roots);

} // namespace qel
