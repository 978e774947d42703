#include "core/package/package_metadata.hpp"

#include "core/text.hpp"

namespace qel {

std::string directory_package_name(const std::filesystem::path& dir) {
    // A root written as "pkg/." or "pkg/" still names "pkg"; std::filesystem would see an
    // empty or "." file name there.
    std::optional<std::filesystem::path> last;
    for (const std::filesystem::path& component : dir) {
        if (component.empty() || component == ".") {
            continue;
        }
        last = component;
    }
    if (!last || *last == ".." || last->has_root_directory() || last->has_root_name() ||
        !is_valid_utf8(last->native())) {
        return std::string(anonymous_package_name);
    }
    return last->native();
}

std::string fallback_package_name(const std::filesystem::path& metadata_path) {
    return directory_package_name(metadata_path.parent_path());
}

PackageMetadata read_generic_metadata(const std::filesystem::path& root, RunState&) {
    PackageMetadata metadata;
    metadata.name = directory_package_name(root);
    metadata.version = std::string(default_package_version);
    return metadata;
}

} // namespace qel
