/*
 * Builds the language registry in stages: read and parse the descriptor files, set the rejected
 * ones aside, reduce the rest to one per id, then fill the key map and the two suffix indexes and
 * sort those last. Lookups by key go through the alias map to the descriptor map, and each id is
 * registered as a key for itself. Each thread caches the registry of its current root and shares
 * it as const; callers who want their own get a copy.
 */
#include "core/descriptor/registry.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_parse.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/descriptor_sources.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view language_descriptor_word = "language descriptor";
constexpr std::string_view language_alias_word = "language descriptor alias";

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// With `match_suffixes` [".x.y"] and primary ".y" this gives ".x.y" and ".y"; a primary already in
// the list is not added twice, which would look like an ambiguous suffix.
std::vector<std::string> label_suffixes(const Descriptor& descriptor) {
    std::vector<std::string> out = descriptor.match_suffixes;
    if (!contains(out, descriptor.language.primary_ext)) {
        out.push_back(descriptor.language.primary_ext);
    }
    return out;
}

// Here the primary extension is only a fallback: with [".x.y"] and primary ".y" the result is
// ".x.y" alone, so ".y" is not a Markdown suffix of this language.
std::vector<std::string> markdown_suffixes(const Descriptor& descriptor) {
    if (descriptor.match_suffixes.empty()) {
        return {descriptor.language.primary_ext};
    }
    return descriptor.match_suffixes;
}

// ".y", ".z", ".x.y" become ".x.y", ".y", ".z", so a scan from the front meets the more specific
// suffix first. The sort must be stable to keep equal suffixes in the order they were registered.
void sort_index(SuffixIndex& index) {
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) {
            return a.first.size() > b.first.size();
        }
        return a.first < b.first;
    });
}

// Leaves at least one key to find the file by. If nothing can be salvaged from "foo.toml", both
// the language and its only key are "foo"; if only an id is found, that id becomes the key.
BrokenDescriptor broken_descriptor(const stdfs::path& file, std::string_view text) {
    DescriptorClaim claim = salvage_descriptor_claim(text);
    std::string language = claim.id.empty() ? file.stem().string() : claim.id;
    if (claim.keys.empty()) {
        claim.keys.push_back(language);
    }
    return {file, std::move(language), std::move(claim.keys)};
}

// Returns the parsed descriptors in the order the files are visited, duplicates of an id included;
// rejected files go to `broken` instead.
std::vector<LoadedDescriptor<Descriptor>>
load_language_files(const std::vector<DescriptorSource>& sources,
                    std::vector<BrokenDescriptor>& broken) {
    std::vector<LoadedDescriptor<Descriptor>> out;
    for_each_descriptor_file(sources, "languages", "failed to read language descriptor",
                             [&](std::string text, DescriptorOrigin origin) {
                                 // Taken before `origin` is moved away below; stays empty for a
                                 // descriptor that has no file path.
                                 stdfs::path file = origin.file_path.value_or(stdfs::path());
                                 DescriptorParseResult parsed = parse_descriptor(text);
                                 if (!parsed) {
                                     push_descriptor_diagnostic(descriptor_problem(
                                         Severity::Error, file, parsed.error_at,
                                         "failed to parse language descriptor: " + parsed.error));
                                     broken.push_back(broken_descriptor(file, text));
                                     return;
                                 }
                                 // An unknown key is only a warning: the descriptor is still
                                 // loaded.
                                 for (const UnknownKey& key : parsed.unknown_keys) {
                                     push_descriptor_diagnostic(descriptor_problem(
                                         Severity::Warning, file, key.at,
                                         "unknown language descriptor key `" + key.name + "`"));
                                 }
                                 out.push_back({std::move(*parsed.descriptor), std::move(origin)});
                             });
    return out;
}

} // namespace

// A key without an alias entry is tried as an id itself. The pointer leads into `descriptors`, so
// it lasts no longer than this registry and its entry.
const Descriptor* DescriptorRegistry::find_descriptor(const std::string& key) const {
    const std::string* id = &key;
    if (auto alias = aliases.find(key); alias != aliases.end()) {
        id = &alias->second;
    }
    auto found = descriptors.find(*id);
    return found == descriptors.end() ? nullptr : &found->second;
}

std::optional<Descriptor> DescriptorRegistry::descriptor_for_key(const std::string& key) const {
    if (const Descriptor* descriptor = find_descriptor(key)) {
        return *descriptor;
    }
    return std::nullopt;
}

const BrokenDescriptor*
DescriptorRegistry::broken_descriptor_for_key(const std::string& key) const {
    // A loaded descriptor takes precedence over a rejected one that claims the same key.
    if (broken.empty() || find_descriptor(key) != nullptr) {
        return nullptr;
    }
    // The label index alone is enough here, because it holds every suffix that the Markdown index
    // holds. The key must equal the whole suffix.
    for (const auto& [suffix, id] : label_suffix_index) {
        if (suffix == key) {
            return nullptr;
        }
    }
    // When several rejected files claim the key, the first in loading order is returned.
    for (const BrokenDescriptor& b : broken) {
        if (std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end()) {
            return &b;
        }
    }
    return nullptr;
}

std::vector<Descriptor> DescriptorRegistry::sorted_descriptors() const {
    std::vector<Descriptor> out;
    out.reserve(descriptors.size());
    for (const auto& [id, descriptor] : descriptors) {
        out.push_back(descriptor);
    }
    // The map iterates in no fixed order; ids are unique in it, so this sort makes the result the
    // same on each run.
    std::sort(out.begin(), out.end(),
              [](const Descriptor& a, const Descriptor& b) { return a.id < b.id; });
    return out;
}

// A rejected value costs the language only that suffix; the rest of its descriptor stays
// registered.
void register_runtime_index_value(SuffixIndex& index, const std::string& value,
                                  const std::string& target_id, const DescriptorOrigin& origin) {
    if (is_blank(value)) {
        push_descriptor_diagnostic(
            Diagnostic::error(origin.file_path.value_or(stdfs::path()),
                              "language descriptor suffix for `" + target_id + "` is empty"));
        return;
    }
    index.emplace_back(value, target_id);
}

DescriptorRegistry load_registry(const std::optional<stdfs::path>& root) {
    std::vector<DescriptorSource> sources = descriptor_sources(root);
    std::vector<BrokenDescriptor> broken;
    std::vector<LoadedDescriptor<Descriptor>> loaded = load_language_files(sources, broken);
    // Sources are in search order, so the first descriptor of an id is the one from the source
    // searched first.
    std::vector<LoadedDescriptor<Descriptor>> kept = keep_first_per_id(
        std::move(loaded), [](const Descriptor& d) -> const std::string& { return d.id; },
        language_descriptor_word);

    DescriptorRegistry registry;
    registry.broken = std::move(broken);
    for (const DescriptorSource& source : sources) {
        if (source.path) {
            registry.source_dirs.push_back(*source.path);
        }
    }
    // Needed only while loading: it carries the origins of the keys from one registration to the
    // next.
    KeyOriginMap alias_origins;
    for (LoadedDescriptor<Descriptor>& item : kept) {
        const Descriptor& descriptor = item.value;
        const DescriptorOrigin& origin = item.origin;
        register_alias(registry.aliases, alias_origins, descriptor.id, descriptor.id, origin,
                       language_alias_word);
        for (const std::string& alias : descriptor.aliases) {
            register_alias(registry.aliases, alias_origins, alias, descriptor.id, origin,
                           language_alias_word);
        }
        for (const std::string& suffix : label_suffixes(descriptor)) {
            register_runtime_index_value(registry.label_suffix_index, suffix, descriptor.id,
                                         origin);
        }
        for (const std::string& suffix : markdown_suffixes(descriptor)) {
            register_runtime_index_value(registry.markdown_suffix_index, suffix, descriptor.id,
                                         origin);
        }
        // `descriptor` and `origin` refer into `item`, so the id is copied out first and neither
        // may be read after the moves below.
        std::string id = descriptor.id;
        registry.origins.insert_or_assign(id, std::move(item.origin));
        registry.descriptors.insert_or_assign(std::move(id), std::move(item.value));
    }
    // Sorted once everything is in, so that equal suffixes stay in the order of `kept`.
    sort_index(registry.label_suffix_index);
    sort_index(registry.markdown_suffix_index);
    return registry;
}

// One cache per thread means no locking. The returned pointer keeps its registry alive even if the
// cache later lets go of it.
std::shared_ptr<const DescriptorRegistry> shared_registry() {
    thread_local DescriptorRootCache<DescriptorRegistry> cache;
    return cache.get(load_registry);
}

DescriptorRegistry registry() {
    return *shared_registry();
}

std::vector<ResolvedLanguageDescriptor>
resolved_language_descriptors(const std::optional<stdfs::path>& root) {
    return with_workspace_descriptor_root(root, [] {
        // Read inside the frame, so this is the registry of `root`, not of the caller's root. The
        // results are copies and may outlive it.
        std::shared_ptr<const DescriptorRegistry> current = shared_registry();
        std::vector<ResolvedLanguageDescriptor> out;
        for (const Descriptor& descriptor : current->sorted_descriptors()) {
            auto origin = current->origins.find(descriptor.id);
            if (origin == current->origins.end()) {
                continue;
            }
            const DescriptorOrigin& from = origin->second;
            // The values are matched by position and must follow the member order of
            // ResolvedLanguageDescriptor.
            out.push_back({descriptor.id, descriptor.aliases, descriptor.match_suffixes,
                           descriptor.language.primary_ext, from.source_name, from.source_path,
                           from.file_path, from.priority, from.kind,
                           descriptor.language.vscode_id});
        }
        return out;
    });
}

} // namespace qel
