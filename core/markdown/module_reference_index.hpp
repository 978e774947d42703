#pragma once

#include "core/markdown/label_overrides.hpp"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// What one document documents: its symbol names and their heading slugs.
struct ModuleReferenceIndex {
    std::set<std::string> symbols;

    bool operator==(const ModuleReferenceIndex&) const = default;
};

// Logical module id -> one entry per document with that id; two or more make the id ambiguous.
using ModuleReferenceMap = std::unordered_map<std::string, std::vector<ModuleReferenceIndex>>;

// The symbols a document's text documents: H5 titles outside fences, the `name` cells of its
// first `Exports` table, and single-backtick spans in its prose, each with its slug.
ModuleReferenceIndex document_symbols(std::string_view text, const LabelOverrides& overrides);

} // namespace qel
