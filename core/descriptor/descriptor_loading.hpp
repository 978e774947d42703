#pragma once

// The steps both registries (languages and package managers) take to turn descriptor sources
// into one record per key: find the files, read them, keep the winner of each id, and register
// ids and aliases while reporting collisions.

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_origin.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel {

// Appends every `*.toml` file below `dir`. A directory that cannot be read adds nothing and is
// not reported. Only regular files (directly or through a link) are taken; linked directories
// are not entered, since a link may lead back up and close a cycle.
void collect_descriptor_files_into(const std::filesystem::path& dir,
                                   std::vector<std::filesystem::path>& list);

// Calls `use(text, origin)` for each `*.toml` file below `<source path>/<subdir>` of every source
// that has a path, in source order and sorted by path within a source. A file that cannot be
// read is recorded as "<read_failure>: <reason>" against the file and skipped. Reading and the
// caller's parsing alternate per file, so problems are recorded in file order.
void for_each_descriptor_file(
    const std::vector<DescriptorSource>& sources, std::string_view subdir,
    std::string_view read_failure,
    const std::function<void(std::string text, DescriptorOrigin origin)>& use);

// Loading order: priority, then file path (absent first, then by components).
bool origin_loads_before(const DescriptorOrigin& a, const DescriptorOrigin& b);

void report_same_priority_collision(std::string_view what, const std::string& id,
                                    const DescriptorOrigin& kept, const DescriptorOrigin& dropped);

// Sorts the loaded records by priority, file path and id, and keeps the first for each id. A
// dropped record of the same priority as the kept one is reported with `what` ("language
// descriptor", "package manager descriptor"); one of lower rank is shadowed silently.
template <class T, class IdOf>
std::vector<LoadedDescriptor<T>> keep_first_per_id(std::vector<LoadedDescriptor<T>> loaded,
                                                   IdOf id_of, std::string_view what) {
    std::stable_sort(loaded.begin(), loaded.end(), [&](const auto& a, const auto& b) {
        if (origin_loads_before(a.origin, b.origin)) {
            return true;
        }
        if (origin_loads_before(b.origin, a.origin)) {
            return false;
        }
        return id_of(a.value) < id_of(b.value);
    });
    std::vector<LoadedDescriptor<T>> kept;
    std::unordered_map<std::string, std::size_t> kept_index;
    for (LoadedDescriptor<T>& item : loaded) {
        const std::string& id = id_of(item.value);
        auto found = kept_index.find(id);
        if (found == kept_index.end()) {
            kept_index.emplace(id, kept.size());
            kept.push_back(std::move(item));
            continue;
        }
        const DescriptorOrigin& winner = kept[found->second].origin;
        if (winner.priority == item.origin.priority) {
            report_same_priority_collision(what, id, winner, item.origin);
        }
    }
    return kept;
}

using KeyMap = std::unordered_map<std::string, std::string>;
using KeyOriginMap = std::unordered_map<std::string, DescriptorOrigin>;

// Registers `key` (an id or an alias) for `target_id`. A blank key, or a key already taken by
// another target, is reported with `kind_word` and the first registration stays.
// `alias_origins` only lives while one registry is loaded.
void register_alias(KeyMap& aliases, KeyOriginMap& alias_origins, const std::string& key,
                    const std::string& target_id, const DescriptorOrigin& origin,
                    std::string_view kind_word);

} // namespace qel
