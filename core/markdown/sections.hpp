#pragma once

#include "core/markdown/label_overrides.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel {

// Canonical section title -> section body.
using SectionMap = std::unordered_map<std::string, std::string>;

// The trimmed title when the line is an H2 heading: exactly "## " at column 0. Callers decide
// whether the line stands inside a fence.
std::optional<std::string_view> h2_heading_title(std::string_view line);

// H2 sections outside fences under their canonical titles. Text before the first H2 heading
// belongs to no section; a repeated title keeps the later section.
SectionMap sections_with_labels_for_doc(std::string_view text, const LabelOverrides& overrides,
                                        bool is_test);
SectionMap sections_with_labels(std::string_view text, const LabelOverrides& overrides);

// The body of a section whose lines (between its heading and the next) are this stretch of a
// document: line ends made bare line feeds, blank lines around it left out.
std::string section_body_of_stretch(std::string_view stretch);

} // namespace qel
