#include "core/package/package_discovery.hpp"

#include "core/config/layered_config.hpp"
#include "core/file_collection.hpp"
#include "core/paths.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

DiscoveryResult discover_package_roots(const stdfs::path& workspace_root,
                                       const std::optional<stdfs::path>& explicit_root) {
    if (explicit_root) {
        // Joining keeps an absolute explicit root as it is.
        return {std::vector<stdfs::path>{workspace_root / *explicit_root}, {}};
    }
    CollectResult collected = collect_files(workspace_root, true);
    if (!collected) {
        return {std::nullopt, std::move(collected.error)};
    }
    std::vector<stdfs::path> roots;
    for (const stdfs::path& file : *collected.files) {
        // Compared as bytes, so "QEL.config.toml" or a name with stray bytes is no package.
        if (is_config_file(file)) {
            roots.push_back(file.parent_path());
        }
    }
    std::sort(roots.begin(), roots.end(), PathLess{});
    roots.erase(std::unique(roots.begin(), roots.end(), paths_equal), roots.end());
    return {std::move(roots), {}};
}

} // namespace qel
