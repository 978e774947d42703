#pragma once

// Which language a fence label or a Markdown file name denotes, and the suffixes and labels a
// language answers to. Unknown languages and unresolvable names are answers, never errors.
// The functions without a registry argument use the registry of this thread's descriptor root.

#include "core/descriptor/descriptor.hpp"
#include "core/descriptor/registry.hpp"
#include "core/lang.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

enum class LangResolutionKind { Resolved, Unmatched, Ambiguous };

struct FenceLabelResolution {
    LangResolutionKind kind = LangResolutionKind::Unmatched;
    Lang id;               // when Resolved
    std::vector<Lang> ids; // when Ambiguous: two or more, sorted, without duplicates

    static FenceLabelResolution resolved(Lang id);
    static FenceLabelResolution unmatched();
    static FenceLabelResolution ambiguous(std::vector<Lang> ids);

    bool operator==(const FenceLabelResolution&) const = default;
};

struct MarkdownPathLangResolution {
    LangResolutionKind kind = LangResolutionKind::Unmatched;
    Lang id;               // when Resolved
    std::string suffix;    // when Resolved: the matched suffix, as the descriptor wrote it
    std::vector<Lang> ids; // when Ambiguous: two or more, sorted, without duplicates

    static MarkdownPathLangResolution resolved(Lang id, std::string suffix);
    static MarkdownPathLangResolution unmatched();
    static MarkdownPathLangResolution ambiguous(std::vector<Lang> ids);

    bool operator==(const MarkdownPathLangResolution&) const = default;
};

// Whether `text` ends with "." followed by `suffix`.
bool has_dot_suffix(std::string_view text, std::string_view suffix);

// The trimmed label as an id or alias, else as a suffix; ids and aliases always beat suffixes.
FenceLabelResolution resolve_fence_label(const DescriptorRegistry& registry,
                                         std::string_view label);
std::optional<Descriptor> descriptor_for_fence_label(const DescriptorRegistry& registry,
                                                     std::string_view label);

// A name (or any path text) ending in ".md", by the longest language suffix before ".md".
MarkdownPathLangResolution resolve_markdown_name(const DescriptorRegistry& registry,
                                                 std::string_view name);

// By the path's file name; a missing or non-UTF-8 file name is Unmatched.
MarkdownPathLangResolution resolve_markdown_path_lang(const std::filesystem::path& path);
// The language when the file name resolves to exactly one.
std::optional<Lang> resolve_markdown_lang(const std::filesystem::path& path);
std::optional<Lang> lang_for_markdown_path(const std::filesystem::path& path);

std::optional<Descriptor> descriptor_for_markdown_name(std::string_view name);
std::optional<std::string> matched_markdown_suffix(std::string_view name);

// `match_suffixes`, then `language.primary_ext` if not listed; `[lang]` for an unknown language.
std::vector<std::string> markdown_suffixes_for_lang(const Lang& lang);
// ".<first suffix>.md".
std::string markdown_suffix_for_lang(const Lang& lang);

// `match_suffixes` as written, then aliases not yet listed, then `language.primary_ext` if not
// yet listed; `[lang]` for an unknown language. The id itself is only there if a list holds it.
std::vector<std::string> fence_labels_for_lang(const Lang& lang);

// (label, language id) for every language's fence labels, sorted by label then id, without
// repeated pairs.
std::vector<std::pair<std::string, Lang>> all_fence_label_completions();

} // namespace qel
