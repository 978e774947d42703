/*
 * Maps parts of a document back to their line numbers. The DocumentPlaces constructor scans the
 * text once and fills two maps, one from canonical section titles and one from H5 slugs, which the
 * const lookups then read; an unknown key gives an empty optional. Links take another route:
 * placed_links_outside_fences builds a copy of the text without fenced lines, parses it, and
 * translates the offsets back.
 */
#include "core/markdown/places.hpp"

#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/tables.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

#include <algorithm>

namespace qel {

DocumentPlaces::DocumentPlaces(std::string_view text, const LabelOverrides& overrides,
                               bool is_test) {
    // Follows `sections_with_labels_for_doc` line by line: the body starts after the heading,
    // without its leading empty lines.
    std::optional<std::string> title;
    Section current;
    std::vector<std::string_view> body;
    // Files the section collected so far under its title. It runs when the next H2 heading appears
    // and once more after the loop, since no heading follows the last section.
    auto store = [&] {
        if (!title) {
            return;
        }
        std::size_t leading = 0;
        while (leading < body.size() && body[leading].empty()) {
            ++leading;
        }
        current.body_line = current.heading_line + 1 + static_cast<unsigned>(leading);
        std::vector<std::string_view> kept(body.begin() + static_cast<std::ptrdiff_t>(leading),
                                           body.end());
        // Searches the kept lines, so the table index counts from body_line and not from the
        // heading.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (is_table_start(kept, i)) {
                current.table_start = i;
                break;
            }
        }
        sections_.insert_or_assign(std::move(*title), current);
        // Moving the string out leaves the optional engaged, so it has to be reset explicitly.
        title.reset();
    };
    FenceTracker fences;
    unsigned number = 0;
    for (std::string_view line : text_lines(text)) {
        ++number;
        if (auto h5 = h5_heading_title(line)) {
            h5_lines_.insert_or_assign(slugify_heading(*h5), number);
        }
        // The tracker carries state from line to line, so it must see each line in order. A "## "
        // line inside a fence is thereby body text, not a heading.
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            if (auto heading = h2_heading_title(line)) {
                store();
                title = canonical_section_title_for_doc(*heading, overrides, is_test);
                current = Section{number, 0, std::nullopt};
                body.clear();
                continue;
            }
        }
        // Lines before the first H2 heading belong to no section and are dropped.
        if (title) {
            body.push_back(line);
        }
    }
    store();
}

std::optional<unsigned> DocumentPlaces::heading_line(const std::string& title) const {
    auto it = sections_.find(title);
    if (it == sections_.end()) {
        return std::nullopt;
    }
    return it->second.heading_line;
}

std::optional<unsigned> DocumentPlaces::body_line(const std::string& title,
                                                  std::size_t index) const {
    auto it = sections_.find(title);
    if (it == sections_.end()) {
        return std::nullopt;
    }
    return it->second.body_line + static_cast<unsigned>(index);
}

std::optional<unsigned> DocumentPlaces::table_start_line(const std::string& title) const {
    auto it = sections_.find(title);
    if (it == sections_.end() || !it->second.table_start) {
        return std::nullopt;
    }
    return it->second.body_line + static_cast<unsigned>(*it->second.table_start);
}

std::optional<unsigned> DocumentPlaces::table_row_line(const std::string& title,
                                                       std::size_t row) const {
    std::optional<unsigned> start = table_start_line(title);
    if (!start) {
        return std::nullopt;
    }
    // The header row, then the separator row, then the data rows.
    return *start + 2 + static_cast<unsigned>(row);
}

std::optional<unsigned> DocumentPlaces::h5_line(const std::string& slug) const {
    auto it = h5_lines_.find(slug);
    if (it == h5_lines_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<PlacedLink> placed_links_outside_fences(std::string_view text) {
    // The text the links are found in (as `text_without_code_blocks` builds it), and where each
    // of its lines starts there and in the document.
    std::string outside;
    std::vector<std::pair<std::size_t, unsigned>> starts;
    FenceTracker fences;
    unsigned number = 0;
    for (std::string_view line : text_lines(text)) {
        ++number;
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            // Records the offset before appending. Each line adds at least its newline, so the
            // offsets rise strictly, as the binary search below requires.
            starts.emplace_back(outside.size(), number);
            outside.append(line);
            outside += '\n';
        }
    }
    std::vector<PlacedLink> out;
    for (ParsedLink& link : parsed_links(outside)) {
        // Finds the first line that starts after the link; the one before it holds the link. With
        // starts 0, 10 and 25, a link at 12 belongs to the line at 10 and gets column 3.
        auto after = std::upper_bound(
            starts.begin(), starts.end(), link.start,
            [](std::size_t offset, const auto& start) { return offset < start.first; });
        TextPlace place;
        if (after != starts.begin()) {
            const auto& [offset, line] = *(after - 1);
            place = TextPlace{line, static_cast<unsigned>(link.start - offset + 1)};
        }
        out.push_back(PlacedLink{std::move(link), place});
    }
    return out;
}

} // namespace qel
