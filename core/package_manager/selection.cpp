/*
 * Works out which package managers are in use at a directory. Manifests that find the same
 * metadata file form a group, each group is cut down to one winner, and the winners are ranked by
 * how many of their lock files exist. The shared registry is fetched inside the call that sets the
 * workspace's descriptor root, so the two must stay together. The detected manager is simply the
 * first of the ranked list.
 */
#include "core/package_manager/selection.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/package_manager/declared_manager.hpp"
#include "core/package_manager/registry.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Compared as plain text with `metadata_reader`, so it has to stay equal to the name in the table
// of reader names.
constexpr std::string_view node_reader = "node-package-json";

// A manager with its lock-file count, counted once per decision.
struct Scored {
    // Points into the caller's candidates and owns nothing.
    const PackageManagerManifest* manifest;
    std::size_t count;
};

// Highest count first, then id in byte order.
bool scored_before(const Scored& a, const Scored& b) {
    if (a.count != b.count) {
        return a.count > b.count;
    }
    return a.manifest->id < b.manifest->id;
}

} // namespace

std::optional<PackageManagerManifest> PackageManagerRegistry::select_active_package_manager(
    const stdfs::path& root, const stdfs::path& metadata_path,
    const std::vector<PackageManagerManifest>& candidates) const {
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::vector<Scored> sorted;
    sorted.reserve(candidates.size());
    for (const PackageManagerManifest& candidate : candidates) {
        sorted.push_back({&candidate, candidate.detected_lockfile_count(root)});
    }
    std::stable_sort(sorted.begin(), sorted.end(), scored_before);

    // The result points into `sorted`, so this may be called only after the sort, and the vector
    // must not change afterwards. An id outside the group gives null.
    auto with_id = [&](const std::string& id) -> const Scored* {
        auto found = std::find_if(sorted.begin(), sorted.end(),
                                  [&](const Scored& s) { return s.manifest->id == id; });
        return found == sorted.end() ? nullptr : &*found;
    };

    // The "packageManager" member only means something when every candidate reads package.json;
    // a group of unrelated managers sharing a file is decided by lock files alone.
    bool all_node = std::all_of(candidates.begin(), candidates.end(),
                                [](const auto& c) { return c.metadata_reader == node_reader; });
    const Scored* declared = nullptr;
    if (all_node) {
        if (std::optional<std::string> name = read_declared_package_manager(metadata_path)) {
            // The declared name may be an alias, so the registry turns it into an id first. A
            // known manager that is not in this group leaves `declared` null.
            if (const PackageManagerManifest* manifest = find_package_manager(*name)) {
                declared = with_id(manifest->id);
            }
        }
    }
    const Scored* npm = all_node ? with_id("npm") : nullptr;

    // Lock files come first; the declaration and npm only break a tie at the highest count. With
    // npm and pnpm at 1 and yarn at 0, declaring `pnpm` gives pnpm, but declaring `yarn` gives
    // npm, because yarn is below the maximum. If neither applies, the front of the list stands,
    // which is the smallest id at that count.
    std::size_t max = sorted.front().count;
    const Scored* chosen = &sorted.front();
    if (declared && declared->count == max) {
        chosen = declared;
    } else if (npm && npm->count == max) {
        chosen = npm;
    }
    return *chosen->manifest;
}

std::vector<PackageManagerManifest> package_managers_for_root(const stdfs::path& root) {
    return with_workspace_descriptor_root(root, [&] {
        // Held until the end of the lambda, since the raw pointers collected below lead into this
        // registry.
        std::shared_ptr<const PackageManagerRegistry> registry = shared_package_manager_registry();

        // Manifests in id order, so every step below is independent of hash order.
        std::vector<const PackageManagerManifest*> manifests;
        manifests.reserve(registry->manifests.size());
        for (const auto& [id, manifest] : registry->manifests) {
            manifests.push_back(&manifest);
        }
        std::sort(manifests.begin(), manifests.end(),
                  [](const auto* a, const auto* b) { return a->id < b->id; });

        // Managers that share a `package.json` compete with each other, while a `Cargo.toml`
        // beside it forms a group of its own. Each group keeps its members in id order.
        std::map<stdfs::path, std::vector<PackageManagerManifest>, PathLess> groups;
        for (const PackageManagerManifest* manifest : manifests) {
            if (std::optional<stdfs::path> path = manifest->metadata_path(root)) {
                groups[*path].push_back(*manifest);
            }
        }

        std::vector<std::pair<std::size_t, PackageManagerManifest>> chosen;
        for (const auto& [path, group] : groups) {
            // A group comes into being with its first member, so none is empty and each one yields
            // a manager.
            if (auto active = registry->select_active_package_manager(root, path, group)) {
                // Every chosen manager has found its metadata file, which scores one.
                std::size_t score = active->detected_lockfile_count(root) + 1;
                chosen.emplace_back(score, std::move(*active));
            }
        }
        // A manager with two lock files scores 3 and goes ahead of one with none, which scores 1.
        std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return a.first > b.first;
            }
            return a.second.id < b.second.id;
        });

        std::vector<PackageManagerManifest> out;
        out.reserve(chosen.size());
        for (auto& [score, manifest] : chosen) {
            out.push_back(std::move(manifest));
        }
        return out;
    });
}

std::optional<PackageManagerManifest> detect_package_manager(const stdfs::path& root) {
    std::vector<PackageManagerManifest> managers = package_managers_for_root(root);
    // Empty means that no manifest found a metadata file at `root`.
    if (managers.empty()) {
        return std::nullopt;
    }
    return std::move(managers.front());
}

} // namespace qel
