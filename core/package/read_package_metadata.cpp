/*
 * Finds the manifest of a package's manager and passes the metadata file it points at to the
 * reader it names. Callers that already hold a manifest can enter at
 * read_package_metadata_for_manager and skip the lookup. An unknown manager or an absent metadata
 * path is reported and yields none.
 */
#include "core/package/read_package_metadata.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/package/metadata_reader.hpp"
#include "core/package_manager/registry.hpp"

namespace qel {

namespace stdfs = std::filesystem;

std::optional<PackageMetadata> read_package_metadata(const Package& package, RunState& run_state) {
    // The manifest is held by value, so it can still be used after the callback and
    // with_workspace_descriptor_root have returned.
    std::optional<PackageManagerManifest> manifest = with_workspace_descriptor_root(
        package.root, [&] { return package_manager_for_id(package.package_manager); });
    if (!manifest) {
        run_state.diagnostics.push_back(Diagnostic::error(
            package.root, "unknown package manager `" + package.package_manager + "`"));
        return std::nullopt;
    }
    return read_package_metadata_for_manager(package.root, *manifest, run_state);
}

std::optional<PackageMetadata>
read_package_metadata_for_manager(const stdfs::path& root, const PackageManagerManifest& manifest,
                                  RunState& run_state) {
    std::optional<stdfs::path> metadata_path = manifest.metadata_path(root);
    if (!metadata_path) {
        run_state.diagnostics.push_back(Diagnostic::error(root, "package manager `" + manifest.id +
                                                                    "` metadata file is missing"));
        return std::nullopt;
    }
    return read_metadata_with_reader(manifest.metadata_reader, root, *metadata_path, run_state);
}

} // namespace qel
