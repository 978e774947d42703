/*
 * Collects the language descriptors resolved for the root of each package into one flat list, then
 * sorts it and drops repeats. Root and id together identify an entry, so the same language under
 * two different roots is listed twice.
 */
#include "lsp/commands/resolved_languages.hpp"

#include "core/descriptor/registry.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <tuple>

namespace qel::lsp::bridge {

std::vector<ResolvedLanguageInfo> resolved_languages(const WorkspaceState& state) {
    std::vector<ResolvedLanguageInfo> out;
    for (const PackageState& package : state.packages) {
        std::string root = path_lossy(package.package.root);
        for (ResolvedLanguageDescriptor& d : resolved_language_descriptors(package.package.root)) {
            out.push_back({std::move(d.id), std::move(d.aliases), std::move(d.match_suffixes),
                           std::move(d.primary_ext), std::move(d.vscode_id), root});
        }
    }
    auto key = [](const ResolvedLanguageInfo& info) {
        return std::tie(info.package_root, info.id);
    };
    // `std::unique` removes only neighbours, so the sort has to come first. Being stable, it
    // leaves the entry of the earliest package in front among equal keys, and that one is kept.
    std::stable_sort(out.begin(), out.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    // Two packages at one root would otherwise list every language twice.
    out.erase(std::unique(out.begin(), out.end(),
                          [&](const auto& a, const auto& b) { return key(a) == key(b); }),
              out.end());
    return out;
}

} // namespace qel::lsp::bridge
