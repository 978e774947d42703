#pragma once

#include "core/markdown/impl_doc.hpp"
#include "core/markdown/sections.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The canonical module reference a link target stands for: the module id as written for a
// module reference, or the module id of a linked ".md" file that exists under one of the
// package's Markdown roots; "#Symbol" is kept. Absent for anything else.
std::optional<std::string> canonical_module_target(const Package& package,
                                                   const std::filesystem::path& doc_path,
                                                   std::string_view value);

// A covers entry as written (a bare reference, a wiki link or a Markdown link) in canonical
// form when it has one, else the reference text itself.
std::string normalize_reference_value(const Package& package, const std::filesystem::path& doc_path,
                                      std::string_view value);

// The entries of the `Covers` section, one per non-empty list line.
std::vector<std::string> covers_list(const Package& package, const std::filesystem::path& doc_path,
                                     const SectionMap& sections);

// One entry of `covers_list` with where it was written: the index of its line in the section
// body (as the section map holds it) and the 1-based byte column where its text starts.
struct CoversEntry {
    std::string reference;
    std::size_t body_line = 0;
    unsigned column = 1;
};
std::vector<CoversEntry> covers_entries(const Package& package,
                                        const std::filesystem::path& doc_path,
                                        const SectionMap& sections);

// The module id other documents use to refer to this one.
std::string logical_module_id_for_doc(const ImplDoc& doc);

// Whether two parsed forms of a document are named alike: only a document's path, language and
// place below its root decide its module id and the references that reach it, so a document
// parsed again from a new text usually is.
bool named_alike(const ImplDoc& a, const ImplDoc& b);

} // namespace qel
