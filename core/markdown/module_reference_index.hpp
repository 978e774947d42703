#pragma once

#include "core/diagnostics.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/markdown/label_overrides.hpp"
#include "core/model.hpp"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// What one document documents: its symbol names and their heading slugs. The names are shared
// by the copies: every module reference snapshot of a package holds an entry per document.
class ModuleReferenceIndex {
public:
    ModuleReferenceIndex() : symbols_(empty()) {}
    ModuleReferenceIndex(std::set<std::string> symbols) // NOLINT(google-explicit-constructor)
        : symbols_(std::make_shared<const std::set<std::string>>(std::move(symbols))) {}

    const std::set<std::string>& symbols() const { return *symbols_; }

    bool operator==(const ModuleReferenceIndex& other) const {
        return symbols_ == other.symbols_ || *symbols_ == *other.symbols_;
    }

private:
    static const std::shared_ptr<const std::set<std::string>>& empty() {
        static const auto none = std::make_shared<const std::set<std::string>>();
        return none;
    }

    std::shared_ptr<const std::set<std::string>> symbols_;
};

// Logical module id -> one entry per document with that id; two or more make the id ambiguous.
using ModuleReferenceMap = std::unordered_map<std::string, std::vector<ModuleReferenceIndex>>;

// Where a document documents a name.
enum class DocumentedBy { Heading, ExportsTable, Prose };

struct DocumentedName {
    std::string name; // trimmed, without surrounding backticks, never empty
    DocumentedBy by = DocumentedBy::Heading;

    bool operator==(const DocumentedName&) const = default;
};

// The names a document's text documents, as written, in the order of the three kinds: H5 titles
// outside fences, the `name` cells of its first `Exports` table, and single-backtick spans in its
// prose. A name may repeat.
std::vector<DocumentedName> documented_names(std::string_view text,
                                             const LabelOverrides& overrides);

// The symbols of `documented_names`, each with its slug: what a link may name after "#".
ModuleReferenceIndex document_symbols(std::string_view text, const LabelOverrides& overrides);

// Reads each document and files its symbols under its logical module id. An unreadable document
// is reported and left out.
ModuleReferenceMap build_module_reference_index(const Package& package,
                                                const std::vector<ImplDoc>& docs,
                                                RunState& run_state);

} // namespace qel
