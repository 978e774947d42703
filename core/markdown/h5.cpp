/*
 * Collects H5 headings and the text under them into records keyed by slug, each with the title of
 * the H2 above it. One forward pass gathers a heading's body up to the next ending heading, and
 * `h5_section` then splits that body into prose and a code flag. Fences are not tracked, so code
 * lines between two fences can land in the prose.
 */
#include "core/markdown/h5.hpp"

#include "core/markdown/sections.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

#include <vector>

namespace qel {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Any heading from H2 to H5 ends an H5 body; H1 and H6 lines are part of it.
bool ends_h5_body(std::string_view line) {
    return starts_with(line, "## ") || starts_with(line, "### ") || starts_with(line, "#### ") ||
           starts_with(line, "##### ");
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// In UTF-8 each byte after a character's first has the form 10xxxxxx; skipping these gives one
// dash per character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::optional<std::string_view> h5_heading_title(std::string_view line) {
    if (!starts_with(line, "##### ")) {
        return std::nullopt;
    }
    return trim(line.substr(6));
}

H5Section h5_section(std::string_view body, std::optional<std::string_view> h2_title) {
    H5Section section;
    if (h2_title) {
        section.section = std::string(*h2_title);
    }
    for (std::string_view line : text_lines(body)) {
        std::string_view text = trim(line);
        if (starts_with(text, "```")) {
            section.has_code = true;
            continue;
        }
        // Blank lines and table rows stay out of the prose, so paragraphs are joined by a single
        // line break.
        if (text.empty() || text.front() == '|') {
            continue;
        }
        if (!section.prose.empty()) {
            section.prose += '\n';
        }
        section.prose.append(text);
    }
    return section;
}

std::string slugify_heading(std::string_view heading) {
    // Non-ASCII characters become one dash each, so count characters, not bytes; invalid bytes
    // are first made into replacement characters so that each counts as one.
    std::string text = utf8_lossy(trim(heading));
    std::string slug;
    slug.reserve(text.size());
    for (char c : text) {
        if (is_ascii_alnum(c)) {
            slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!is_continuation(c)) {
            slug += '-';
        }
    }
    // Only the outer dashes go; inner runs stay. `Größe 2!` becomes `gr--e-2-` and then `gr--e-2`.
    std::size_t first = slug.find_first_not_of('-');
    if (first == std::string::npos) {
        return {};
    }
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::unordered_map<std::string, H5Section> h5_sections_by_slug(std::string_view text) {
    std::unordered_map<std::string, H5Section> sections;
    std::vector<std::string_view> lines = split_lines(text);
    std::optional<std::string_view> h2_title;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::string_view line = lines[i];
        if (auto title = h2_heading_title(line)) {
            h2_title = *title;
        }
        auto heading = h5_heading_title(line);
        // Stepping on before the heading test keeps the loop moving on plain lines and puts `i` at
        // the first body line.
        ++i;
        if (!heading) {
            continue;
        }
        std::string body;
        // The line that ends the body is not consumed, so the outer loop can still read it as an
        // H2 title or the next H5.
        while (i < lines.size() && !ends_h5_body(lines[i])) {
            body.append(lines[i]);
            body += '\n';
            ++i;
        }
        // Headings without an ASCII letter or digit share the empty slug, so only the last of them
        // is kept.
        sections.insert_or_assign(slugify_heading(*heading), h5_section(body, h2_title));
    }
    return sections;
}

} // namespace qel
