#pragma once

// The language of a test document: the language of the source documents its `Covers` entries
// name.

#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// Source documents by every reference a covers entry may use for them: the logical module id,
// the module path for the document's language and the path below the source Markdown root.
// Built once per package load, so that matching an entry does not rescan every document.
struct CoverableSourceDocs {
    std::vector<Lang> langs;
    std::unordered_map<std::string, std::vector<std::size_t>> by_reference;
};

// Uses the registry of this thread's descriptor root.
CoverableSourceDocs coverable_source_docs(const std::vector<ImplDoc>& source_docs);
CoverableSourceDocs coverable_source_docs(const std::vector<const ImplDoc*>& source_docs);

// Adds one source document of language `lang` by its three references, for a caller that knows
// them already: its logical module id, the module path for the language its name resolves to
// (else its own), and its path below the source Markdown root.
void add_coverable_source_doc(CoverableSourceDocs& docs, const Lang& lang, std::string module_id,
                              std::string module_path, std::string below_root);

// The common language of the source documents the covers entries reach. Each problem is an
// error for `path`; the first one ends the discovery without a language.
std::optional<Lang> discover_test_doc_lang_from_text(const Package& package,
                                                     const std::filesystem::path& path,
                                                     std::string_view text,
                                                     const std::vector<ImplDoc>& source_docs,
                                                     RunState& run_state);
// The same against prepared source documents, under this thread's descriptor root.
std::optional<Lang> discover_test_doc_lang_from_text(const Package& package,
                                                     const std::filesystem::path& path,
                                                     std::string_view text,
                                                     const CoverableSourceDocs& source_docs,
                                                     RunState& run_state);

} // namespace qel
