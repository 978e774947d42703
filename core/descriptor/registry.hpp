#pragma once

// The language registry: every language descriptor found in the descriptor sources of a root,
// with one winner per id, the keys (ids and aliases) that reach each language, and the suffix
// indexes through which fence labels and Markdown file names resolve to languages.

#include "core/descriptor/descriptor.hpp"
#include "core/descriptor/descriptor_loading.hpp"
#include "core/descriptor/descriptor_origin.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel {

// (suffix, language id) pairs, longest suffix first, then by the suffix's bytes; pairs with the
// same suffix keep the order in which they were added. Suffixes are kept as written.
using SuffixIndex = std::vector<std::pair<std::string, std::string>>;

// A language descriptor file that was rejected, and the language it meant to define. Documents
// of that language are told about the file instead of failing link by link.
struct BrokenDescriptor {
    std::filesystem::path file;
    std::string language;          // its id, or the file name without ".toml" when it names none
    std::vector<std::string> keys; // what documents could name it by (salvage_descriptor_claim)
};

struct DescriptorRegistry {
    // `match_suffixes` plus `language.primary_ext` when the list lacks it: for fence labels.
    SuffixIndex label_suffix_index;
    // `match_suffixes`, or `language.primary_ext` alone when that list is empty: for Markdown
    // file names.
    SuffixIndex markdown_suffix_index;
    std::unordered_map<std::string, Descriptor> descriptors;
    std::unordered_map<std::string, DescriptorOrigin> origins;
    // Key (an id or an alias) -> language id.
    KeyMap aliases;
    // Rejected descriptor files, in loading order.
    std::vector<BrokenDescriptor> broken;
    // The directories of the sources this registry was loaded from (language descriptors and
    // package-manager manifests both live below them), in search order.
    std::vector<std::filesystem::path> source_dirs;

    // The descriptor for an id or alias: the key goes through `aliases` first.
    const Descriptor* find_descriptor(const std::string& key) const;
    std::optional<Descriptor> descriptor_for_key(const std::string& key) const;

    // The rejected descriptor that claims `key`, when no loaded descriptor answers to it as an
    // id, alias or suffix.
    const BrokenDescriptor* broken_descriptor_for_key(const std::string& key) const;

    // Copies of all descriptors, by id in byte order.
    std::vector<Descriptor> sorted_descriptors() const;
};

// Appends (value as written, target id) unless the value is blank, which is reported instead.
// Duplicates are kept: the same suffix in two languages is what makes it ambiguous.
void register_runtime_index_value(SuffixIndex& index, const std::string& value,
                                  const std::string& target_id, const DescriptorOrigin& origin);

// Loads every language descriptor of the root's sources. Never fails: problems are recorded
// in the per-thread descriptor diagnostics and the file or key concerned is skipped.
DescriptorRegistry load_registry(const std::optional<std::filesystem::path>& root);

// The registry of this thread's current descriptor root, loaded at most once per root frame.
std::shared_ptr<const DescriptorRegistry> shared_registry();

// A copy of `shared_registry()`.
DescriptorRegistry registry();

// One loaded language as clients see it.
struct ResolvedLanguageDescriptor {
    std::string id;
    std::vector<std::string> aliases;
    std::vector<std::string> match_suffixes;
    std::string primary_ext;
    std::string source_name;
    std::optional<std::filesystem::path> source_path;
    std::optional<std::filesystem::path> file_path;
    unsigned priority = 0;
    DescriptorSourceKind kind = DescriptorSourceKind::Unknown;
    std::optional<std::string> vscode_id;

    bool operator==(const ResolvedLanguageDescriptor&) const = default;
};

// The languages of `root`, by id in byte order, loaded inside a frame for that root.
std::vector<ResolvedLanguageDescriptor>
resolved_language_descriptors(const std::optional<std::filesystem::path>& root);

} // namespace qel
