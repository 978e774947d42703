#pragma once

// Where the parts that the checks talk about stand in a document: section headings, section
// bodies, table rows, H5 headings and links. Findings about such a part carry its line (and
// column, where there is one), so that they sit on it in the editor and in `check`.

#include "core/markdown/label_overrides.hpp"
#include "core/markdown/links.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// A 1-based line and column (in bytes) of a document.
struct TextPlace {
    unsigned line = 1;
    unsigned column = 1;

    bool operator==(const TextPlace&) const = default;
};

// The sections as `sections_with_labels_for_doc` sees them, with the lines they stand on.
class DocumentPlaces {
public:
    DocumentPlaces(std::string_view text, const LabelOverrides& overrides, bool is_test);

    // The line of the section's H2 heading (the later one when a title repeats).
    std::optional<unsigned> heading_line(const std::string& title) const;
    // The line of the `index`th line (from 0) of the section body as the section map holds it.
    std::optional<unsigned> body_line(const std::string& title, std::size_t index) const;
    // The line of the first table's header row in the section, and of its `row`th data row.
    std::optional<unsigned> table_start_line(const std::string& title) const;
    std::optional<unsigned> table_row_line(const std::string& title, std::size_t row) const;
    // The line of the H5 heading with the slug (the later one when a slug repeats).
    std::optional<unsigned> h5_line(const std::string& slug) const;

private:
    struct Section {
        unsigned heading_line = 0;
        unsigned body_line = 0;                 // the first body line the section map keeps
        std::optional<std::size_t> table_start; // body index of the first table's header row
    };
    std::unordered_map<std::string, Section> sections_;
    std::unordered_map<std::string, unsigned> h5_lines_;
};

// A link found outside fenced code, with the place of its first "[".
struct PlacedLink {
    ParsedLink link;
    TextPlace place;
};

// `parsed_links` of `text_without_code_blocks(text)`, each with its place in `text`.
std::vector<PlacedLink> placed_links_outside_fences(std::string_view text);

} // namespace qel
