#include "core/package_manager/registry.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/descriptor_sources.hpp"

#include <utility>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view manifest_word = "package manager descriptor";
constexpr std::string_view manifest_alias_word = "package manager descriptor alias";

std::vector<LoadedDescriptor<PackageManagerManifest>>
load_manifest_files(const std::vector<DescriptorSource>& sources) {
    std::vector<LoadedDescriptor<PackageManagerManifest>> out;
    for_each_descriptor_file(
        sources, "package-managers", "failed to read package manager manifest",
        [&](std::string text, DescriptorOrigin origin) {
            PackageManagerManifestParseResult parsed = parse_package_manager_manifest(text);
            if (!parsed) {
                push_descriptor_diagnostic(
                    Diagnostic::error(origin.file_path.value_or(stdfs::path()),
                                      "failed to parse package manager manifest: " + parsed.error));
                return;
            }
            out.push_back({std::move(*parsed.manifest), std::move(origin)});
        });
    return out;
}

} // namespace

const PackageManagerManifest*
PackageManagerRegistry::find_package_manager(const std::string& key) const {
    const std::string* id = &key;
    if (auto alias = aliases.find(key); alias != aliases.end()) {
        id = &alias->second;
    }
    auto found = manifests.find(*id);
    return found == manifests.end() ? nullptr : &found->second;
}

std::optional<PackageManagerManifest>
PackageManagerRegistry::package_manager_for_id(const std::string& key) const {
    if (const PackageManagerManifest* manifest = find_package_manager(key)) {
        return *manifest;
    }
    return std::nullopt;
}

PackageManagerRegistry load_package_manager_registry(const std::optional<stdfs::path>& root) {
    std::vector<DescriptorSource> sources = descriptor_sources(root);
    std::vector<LoadedDescriptor<PackageManagerManifest>> kept = keep_first_per_id(
        load_manifest_files(sources),
        [](const PackageManagerManifest& m) -> const std::string& { return m.id; }, manifest_word);

    PackageManagerRegistry registry;
    KeyOriginMap alias_origins;
    for (LoadedDescriptor<PackageManagerManifest>& item : kept) {
        const PackageManagerManifest& manifest = item.value;
        register_alias(registry.aliases, alias_origins, manifest.id, manifest.id, item.origin,
                       manifest_alias_word);
        for (const std::string& alias : manifest.aliases) {
            register_alias(registry.aliases, alias_origins, alias, manifest.id, item.origin,
                           manifest_alias_word);
        }
        std::string id = manifest.id;
        registry.origins.insert_or_assign(id, std::move(item.origin));
        registry.manifests.insert_or_assign(std::move(id), std::move(item.value));
    }
    return registry;
}

std::shared_ptr<const PackageManagerRegistry> shared_package_manager_registry() {
    thread_local DescriptorRootCache<PackageManagerRegistry> cache;
    return cache.get(load_package_manager_registry);
}

PackageManagerRegistry package_manager_registry() {
    return *shared_package_manager_registry();
}

std::optional<PackageManagerManifest> package_manager_for_id(const std::string& key) {
    return shared_package_manager_registry()->package_manager_for_id(key);
}

} // namespace qel
