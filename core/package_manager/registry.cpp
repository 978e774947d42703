/*
 * Builds the package manager registry from the manifest files of a descriptor root and looks
 * manifests up by id or alias. Loading parses the files, keeps one manifest per id and then
 * registers the keys, in that order. What goes wrong with a file is pushed to the descriptor
 * diagnostics instead of being returned, so the caller gets a registry either way. Lookups for the
 * current root go through a cache held per thread.
 */
#include "core/package_manager/registry.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/descriptor_sources.hpp"
#include "core/descriptor/registry.hpp"
#include "core/package_manager/metadata_reader_names.hpp"

#include "core/paths.hpp"

#include <algorithm>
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
            // An origin without a file path is reported under an empty path. The path is copied
            // here because `origin` itself is moved away at the end.
            stdfs::path file = origin.file_path.value_or(stdfs::path());
            PackageManagerManifestParseResult parsed = parse_package_manager_manifest(text);
            // A file that does not parse adds nothing to the result, while the warnings further
            // down still let the manifest through.
            if (!parsed) {
                push_descriptor_diagnostic(descriptor_problem(
                    Severity::Error, file, parsed.error_at,
                    "failed to parse package manager manifest: " + parsed.error));
                return;
            }
            for (const UnknownKey& key : parsed.unknown_keys) {
                push_descriptor_diagnostic(
                    descriptor_problem(Severity::Warning, file, key.at,
                                       "unknown package manager manifest key `" + key.name + "`"));
            }
            const PackageManagerManifest& manifest = *parsed.manifest;
            // An empty name asks for the generic reader on purpose; any other name that no
            // reader answers to is most likely a misspelling.
            if (!manifest.metadata_reader.empty() &&
                !metadata_reader_kind(manifest.metadata_reader)) {
                push_descriptor_diagnostic(descriptor_problem(
                    Severity::Warning, file, manifest.metadata_reader_at,
                    "unknown metadata_reader `" + manifest.metadata_reader + "`: packages of `" +
                        manifest.id + "` get their directory name and version 0.1.0"));
            }
            // The moves come last because `manifest` refers into `parsed`, and the warnings above
            // still read it.
            out.push_back({std::move(*parsed.manifest), std::move(origin)});
        });
    return out;
}

} // namespace

// A key that is not among the aliases is tried as an id as it stands. The pointer leads into
// `manifests`, so it must not be used after this registry is gone or that entry is replaced; null
// means nothing was found.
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
    // Duplicate ids have to be settled before any key is registered, or a manifest that lost could
    // leave its aliases leading to the winner.
    std::vector<LoadedDescriptor<PackageManagerManifest>> kept = keep_first_per_id(
        load_manifest_files(sources),
        [](const PackageManagerManifest& m) -> const std::string& { return m.id; }, manifest_word);

    PackageManagerRegistry registry;
    KeyOriginMap alias_origins;
    for (LoadedDescriptor<PackageManagerManifest>& item : kept) {
        const PackageManagerManifest& manifest = item.value;
        // An id is registered as a key for itself, so a clash between an id and another manifest's
        // alias goes through the same call as one between two aliases.
        register_alias(registry.aliases, alias_origins, manifest.id, manifest.id, item.origin,
                       manifest_alias_word);
        for (const std::string& alias : manifest.aliases) {
            register_alias(registry.aliases, alias_origins, alias, manifest.id, item.origin,
                           manifest_alias_word);
        }
        // Copied first, because `manifest` refers to `item.value`, whose id cannot be relied on
        // once it has been moved into the map.
        std::string id = manifest.id;
        registry.origins.insert_or_assign(id, std::move(item.origin));
        registry.manifests.insert_or_assign(std::move(id), std::move(item.value));
    }
    return registry;
}

// Being thread-local, the cache needs no lock. A caller that keeps the shared pointer keeps its
// registry alive, whatever the cache does afterwards.
std::shared_ptr<const PackageManagerRegistry> shared_package_manager_registry() {
    thread_local DescriptorRootCache<PackageManagerRegistry> cache;
    return cache.get(load_package_manager_registry);
}

PackageManagerRegistry package_manager_registry() {
    return *shared_package_manager_registry();
}

std::vector<Diagnostic> manifest_language_problems(const PackageManagerRegistry& managers,
                                                   const DescriptorRegistry& languages) {
    std::vector<std::pair<stdfs::path, const PackageManagerManifest*>> named;
    for (const auto& [id, manifest] : managers.manifests) {
        if (manifest.lang.empty() || languages.find_descriptor(manifest.lang) != nullptr ||
            languages.broken_descriptor_for_key(manifest.lang) != nullptr) {
            continue;
        }
        auto origin = managers.origins.find(id);
        // A warning needs a file to stand against, so a manifest without a known file path is
        // passed over.
        if (origin != managers.origins.end() && origin->second.file_path) {
            named.emplace_back(*origin->second.file_path, &manifest);
        }
    }
    // `manifests` is a hash map, so without this sort the warnings would come out in no fixed
    // order. The pointers stay valid because `managers` is not changed here.
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return path_less(a.first, b.first); });
    std::vector<Diagnostic> out;
    for (const auto& [file, manifest] : named) {
        out.push_back(descriptor_problem(Severity::Warning, file, manifest->lang_at,
                                         "lang `" + manifest->lang + "` names no known language"));
    }
    return out;
}

std::optional<PackageManagerManifest> package_manager_for_id(const std::string& key) {
    // The temporary shared pointer holds the registry until the manifest has been copied out.
    return shared_package_manager_registry()->package_manager_for_id(key);
}

} // namespace qel
