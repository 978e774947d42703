/*
 * Boils a list of fence labels down to one verdict by resolving each non-blank label against the
 * registry and comparing the languages found. A conflict outranks agreement, and agreement
 * outranks labels that resolve to nothing, so unknown labels are returned only when no label
 * resolved.
 */
#include "core/markdown/discovery/fence_label_classification.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/registry.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace qel {

namespace {

// std::unique drops only adjacent equals, so the sort has to come first.
std::vector<std::string> sorted_unique(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

} // namespace

FenceLabelClassification
inspect_source_doc_lang_from_fence_labels(const std::vector<std::string>& labels) {
    std::vector<std::string> trimmed;
    for (const std::string& label : labels) {
        std::string_view text = trim(label);
        if (!text.empty()) {
            trimmed.emplace_back(text);
        }
    }
    if (trimmed.empty()) {
        return {};
    }

    // Fetched after the empty check, so a set without labels never asks for the registry.
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    std::vector<std::string> resolved;
    std::vector<std::string> conflicting;
    std::vector<std::string> unknown;
    std::optional<Lang> first_lang;
    for (std::string& label : trimmed) {
        FenceLabelResolution resolution = resolve_fence_label(*registry, label);
        switch (resolution.kind) {
        case LangResolutionKind::Resolved:
            if (!first_lang) {
                first_lang = resolution.id;
            } else if (*first_lang != resolution.id) {
                // Copied, because the push below still needs the label. With labels resolving to
                // A, A, B, only the third lands here, while all three go to resolved.
                conflicting.push_back(label);
            }
            resolved.push_back(std::move(label));
            break;
        case LangResolutionKind::Ambiguous:
            conflicting.push_back(std::move(label));
            break;
        case LangResolutionKind::Unmatched:
            unknown.push_back(std::move(label));
            break;
        }
    }

    if (!conflicting.empty()) {
        // A label ambiguous by itself is only in conflicting, a disagreeing one is in both lists;
        // sorted_unique removes the doubles.
        resolved.insert(resolved.end(), conflicting.begin(), conflicting.end());
        return {FenceLabelClassificationKind::Ambiguous, {}, sorted_unique(std::move(resolved))};
    }
    if (!first_lang) {
        return {FenceLabelClassificationKind::Unknown, {}, sorted_unique(std::move(unknown))};
    }
    return {FenceLabelClassificationKind::OneLanguage, std::move(*first_lang), {}};
}

} // namespace qel
