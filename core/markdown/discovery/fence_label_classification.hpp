#pragma once

// Which language a set of fence labels points at, by the registry of this thread's descriptor
// root.

#include "core/lang.hpp"

#include <string>
#include <vector>

namespace qel {

enum class FenceLabelClassificationKind { OneLanguage, NoLabels, Unknown, Ambiguous };

struct FenceLabelClassification {
    FenceLabelClassificationKind kind = FenceLabelClassificationKind::NoLabels;
    Lang lang; // OneLanguage
    // Unknown: the labels that resolved to nothing. Ambiguous: the labels that resolved, to any
    // language or to several. Trimmed, sorted by bytes, without duplicates.
    std::vector<std::string> labels;

    bool operator==(const FenceLabelClassification&) const = default;
};

// Blank labels are ignored. Labels that resolve to nothing do not matter beside labels that
// resolve; labels resolving to two different languages, or one label resolving to several,
// make the set ambiguous.
FenceLabelClassification
inspect_source_doc_lang_from_fence_labels(const std::vector<std::string>& labels);

} // namespace qel
