#pragma once

#include "core/markdown/label_overrides.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One canonical H2 section with the titles authors may write for it.
struct CanonicalSectionTitle {
    std::string_view title;                // e.g. "Purpose"
    std::string_view override_key;         // the label override key, the title in ASCII lower case
    std::vector<std::string_view> aliases; // exact, case-sensitive; the title itself included
};

// The section vocabulary in its fixed order. Completion, hover and code actions offer the same
// titles that section recognition accepts, so they all read this table.
const std::vector<CanonicalSectionTitle>& canonical_section_titles();

// Titles that mean the primary code section: `Source` in a source document, `Test` in a test
// document.
const std::vector<std::string_view>& implementation_section_aliases();

// The canonical title for a (trimmed) H2 heading title, or the title unchanged.
std::string canonical_section_title_for_doc(std::string_view title, const LabelOverrides& overrides,
                                            bool is_test);

} // namespace qel
