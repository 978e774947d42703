/*
 * Turns fence labels and Markdown file names into language ids through a descriptor registry, and
 * in the other direction lists the labels and suffixes of a language. A label is tried as an id or
 * alias and then in the label suffix index; a file name goes through the Markdown suffix index,
 * where the longest match decides. Both searches give a result whose kind must be checked before
 * its id is read, and the wrappers returning an optional fold Unmatched and Ambiguous into none.
 * Functions that keep a descriptor pointer also hold the shared registry in a local, because the
 * pointer refers into it.
 */
#include "core/descriptor/lang_resolution.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// std::unique only drops equal neighbours, so the sort must come first. Callers rely on the size
// afterwards being the number of distinct languages.
void sort_unique(std::vector<Lang>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Builds the list from copies, so the labels do not depend on the registry's lifetime. Aliases and
// the primary extension are checked against what is already listed, but repeats inside
// `match_suffixes` itself stay.
std::vector<std::string> fence_labels_in(const DescriptorRegistry& registry, const Lang& lang) {
    const Descriptor* descriptor = registry.find_descriptor(lang);
    if (descriptor == nullptr) {
        return {lang};
    }
    std::vector<std::string> labels = descriptor->match_suffixes;
    for (const std::string& alias : descriptor->aliases) {
        if (!contains(labels, alias)) {
            labels.push_back(alias);
        }
    }
    if (!contains(labels, descriptor->language.primary_ext)) {
        labels.push_back(descriptor->language.primary_ext);
    }
    return labels;
}

} // namespace

// The strict size comparison rejects a text that is nothing but the suffix and keeps the index
// below from wrapping. For "client.py" and "py" the index is 9 - 2 - 1 = 6, the dot, so it
// matches; "happy" also ends in "py", but index 2 holds a "p", so it does not.
bool has_dot_suffix(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.ends_with(suffix) &&
           text[text.size() - suffix.size() - 1] == '.';
}

FenceLabelResolution FenceLabelResolution::resolved(Lang id) {
    return {LangResolutionKind::Resolved, std::move(id), {}};
}
FenceLabelResolution FenceLabelResolution::unmatched() {
    return {};
}
// Stores the ids as given; the caller must already have sorted them and removed repeats.
FenceLabelResolution FenceLabelResolution::ambiguous(std::vector<Lang> ids) {
    return {LangResolutionKind::Ambiguous, {}, std::move(ids)};
}

MarkdownPathLangResolution MarkdownPathLangResolution::resolved(Lang id, std::string suffix) {
    return {LangResolutionKind::Resolved, std::move(id), std::move(suffix), {}};
}
MarkdownPathLangResolution MarkdownPathLangResolution::unmatched() {
    return {};
}
MarkdownPathLangResolution MarkdownPathLangResolution::ambiguous(std::vector<Lang> ids) {
    return {LangResolutionKind::Ambiguous, {}, {}, std::move(ids)};
}

FenceLabelResolution resolve_fence_label(const DescriptorRegistry& registry,
                                         std::string_view label) {
    std::string key(trim(label));
    if (key.empty()) {
        return FenceLabelResolution::unmatched();
    }
    // The answer carries the descriptor's own id, not the key, so an alias resolves to the same id
    // as the language's real name.
    if (const Descriptor* descriptor = registry.find_descriptor(key)) {
        return FenceLabelResolution::resolved(descriptor->id);
    }
    std::vector<Lang> ids;
    for (const auto& [suffix, id] : registry.label_suffix_index) {
        if (suffix == key) {
            ids.push_back(id);
        }
    }
    // Counts languages, not index entries: if the index lists one id twice for this suffix, the
    // label must still resolve instead of becoming Ambiguous.
    sort_unique(ids);
    if (ids.empty()) {
        return FenceLabelResolution::unmatched();
    }
    if (ids.size() == 1) {
        return FenceLabelResolution::resolved(std::move(ids.front()));
    }
    return FenceLabelResolution::ambiguous(std::move(ids));
}

std::optional<Descriptor> descriptor_for_fence_label(const DescriptorRegistry& registry,
                                                     std::string_view label) {
    FenceLabelResolution resolution = resolve_fence_label(registry, label);
    if (resolution.kind != LangResolutionKind::Resolved) {
        return std::nullopt;
    }
    auto found = registry.descriptors.find(resolution.id);
    if (found == registry.descriptors.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Only the longest matching suffix counts. With "py" and "test.py" indexed, "a.test.py.md" has the
// stem "a.test.py" and resolves by "test.py"; the shorter "py" is dropped whichever of the two the
// loop meets first. "py.md" is Unmatched, since nothing stands before the suffix.
MarkdownPathLangResolution resolve_markdown_name(const DescriptorRegistry& registry,
                                                 std::string_view name) {
    if (!name.ends_with(".md")) {
        return MarkdownPathLangResolution::unmatched();
    }
    std::string_view stem = name.substr(0, name.size() - 3);
    std::size_t longest = 0;
    std::vector<std::pair<std::string, Lang>> matches;
    for (const auto& [suffix, id] : registry.markdown_suffix_index) {
        if (!has_dot_suffix(stem, suffix)) {
            continue;
        }
        // A longer suffix throws away everything collected so far; one of equal length is added
        // beside the others.
        if (matches.empty() || suffix.size() > longest) {
            matches.clear();
            longest = suffix.size();
        } else if (suffix.size() < longest) {
            continue;
        }
        matches.emplace_back(suffix, id);
    }
    if (matches.empty()) {
        return MarkdownPathLangResolution::unmatched();
    }
    // The matches left are equally long endings of one stem, so they hold the same suffix text.
    // Several ids therefore mean that several languages claim that very suffix, and any match
    // could supply the text for the resolved case.
    std::sort(matches.begin(), matches.end());
    std::vector<Lang> ids;
    for (const auto& match : matches) {
        ids.push_back(match.second);
    }
    sort_unique(ids);
    if (ids.size() == 1) {
        return MarkdownPathLangResolution::resolved(std::move(ids.front()),
                                                    std::move(matches.front().first));
    }
    return MarkdownPathLangResolution::ambiguous(std::move(ids));
}

MarkdownPathLangResolution resolve_markdown_path_lang(const stdfs::path& path) {
    std::optional<std::string> name = file_name_utf8(path);
    if (!name) {
        return MarkdownPathLangResolution::unmatched();
    }
    // The temporary registry pointer lives until the end of this expression, and the result owns
    // its strings, so nothing refers into the registry afterwards.
    return resolve_markdown_name(*shared_registry(), *name);
}

std::optional<Lang> resolve_markdown_lang(const stdfs::path& path) {
    MarkdownPathLangResolution resolution = resolve_markdown_path_lang(path);
    if (resolution.kind != LangResolutionKind::Resolved) {
        return std::nullopt;
    }
    return std::move(resolution.id);
}

std::optional<Lang> lang_for_markdown_path(const stdfs::path& path) {
    return resolve_markdown_lang(path);
}

std::optional<Descriptor> descriptor_for_markdown_name(std::string_view name) {
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    MarkdownPathLangResolution resolution = resolve_markdown_name(*registry, name);
    if (resolution.kind != LangResolutionKind::Resolved) {
        return std::nullopt;
    }
    auto found = registry->descriptors.find(resolution.id);
    if (found == registry->descriptors.end()) {
        return std::nullopt;
    }
    // Returned as a copy, which stays valid after the local registry pointer is released.
    return found->second;
}

std::optional<std::string> matched_markdown_suffix(std::string_view name) {
    MarkdownPathLangResolution resolution = resolve_markdown_name(*shared_registry(), name);
    if (resolution.kind != LangResolutionKind::Resolved) {
        return std::nullopt;
    }
    return std::move(resolution.suffix);
}

// Order matters to callers: the first entry is the one `markdown_suffix_for_lang` builds a file
// ending from, so the primary extension leads only when `match_suffixes` is empty or starts with
// it.
std::vector<std::string> markdown_suffixes_for_lang(const Lang& lang) {
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    const Descriptor* descriptor = registry->find_descriptor(lang);
    if (descriptor == nullptr) {
        return {lang};
    }
    std::vector<std::string> suffixes = descriptor->match_suffixes;
    if (!contains(suffixes, descriptor->language.primary_ext)) {
        suffixes.push_back(descriptor->language.primary_ext);
    }
    return suffixes;
}

std::string markdown_suffix_for_lang(const Lang& lang) {
    std::vector<std::string> suffixes = markdown_suffixes_for_lang(lang);
    return "." + (suffixes.empty() ? lang : suffixes.front()) + ".md";
}

std::vector<std::string> fence_labels_for_lang(const Lang& lang) {
    return fence_labels_in(*shared_registry(), lang);
}

std::vector<std::pair<std::string, Lang>> all_fence_label_completions() {
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    std::vector<Lang> ids;
    ids.reserve(registry->descriptors.size());
    for (const auto& [id, descriptor] : registry->descriptors) {
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<std::pair<std::string, Lang>> out;
    for (const Lang& id : ids) {
        for (std::string& label : fence_labels_in(*registry, id)) {
            out.emplace_back(std::move(label), id);
        }
    }
    // Pairs compare by label first, so a label shared by two languages stays as two neighbouring
    // entries, while a pair repeated within one language is removed.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace qel
