#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel {

// What one H5 shared definition says.
struct H5Section {
    std::string prose;                  // explanatory lines, trimmed, joined with "\n"
    std::optional<std::string> section; // raw title of the H2 heading above it
    bool has_code = false;              // some body line opens with three backticks

    bool operator==(const H5Section&) const = default;
};

// The title of an H5 heading: "##### " at column 0, rest trimmed.
std::optional<std::string_view> h5_heading_title(std::string_view line);

H5Section h5_section(std::string_view body, std::optional<std::string_view> h2_title);

// Lower-case ASCII letters and digits; every other character becomes one "-", then "-" is
// trimmed from both ends.
std::string slugify_heading(std::string_view heading);

// Slug -> shared definition, for every H5 heading of the text; a later heading with the same
// slug replaces an earlier one. Headings inside fences count too.
std::unordered_map<std::string, H5Section> h5_sections_by_slug(std::string_view text);

} // namespace qel
