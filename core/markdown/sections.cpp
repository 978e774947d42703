#include "core/markdown/sections.hpp"

#include "core/markdown/fences.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

namespace qel {

std::optional<std::string_view> h2_heading_title(std::string_view line) {
    if (line.substr(0, 3) != "## ") {
        return std::nullopt;
    }
    return trim(line.substr(3));
}

namespace {

std::string_view strip_newlines(std::string_view body) {
    std::size_t first = body.find_first_not_of('\n');
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = body.find_last_not_of('\n');
    return body.substr(first, last - first + 1);
}

} // namespace

SectionMap sections_with_labels_for_doc(std::string_view text, const LabelOverrides& overrides,
                                        bool is_test) {
    SectionMap sections;
    std::optional<std::string> title;
    // A body is every line between its heading and the next, so it is one stretch of the text:
    // where its first line starts and its last line ends.
    std::optional<std::size_t> from;
    std::size_t to = 0;
    auto store = [&] {
        if (title) {
            std::string_view stretch = from ? text.substr(*from, to - *from) : std::string_view();
            sections.insert_or_assign(std::move(*title), section_body_of_stretch(stretch));
        }
        from.reset();
    };
    FenceTracker fences;
    for (std::string_view line : text_lines(text)) {
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            if (auto heading = h2_heading_title(line)) {
                store();
                title = canonical_section_title_for_doc(*heading, overrides, is_test);
                continue;
            }
        }
        if (title) {
            std::size_t at = static_cast<std::size_t>(line.data() - text.data());
            if (!from) {
                from = at;
            }
            to = at + line.size();
        }
    }
    store();
    return sections;
}

std::string section_body_of_stretch(std::string_view stretch) {
    if (stretch.find('\r') == std::string_view::npos) {
        return std::string(strip_newlines(stretch));
    }
    // Lines end in a bare line feed in the body, whatever they end in here.
    const std::string body = lines_ending_in_line_feeds(stretch);
    return std::string(strip_newlines(body));
}

SectionMap sections_with_labels(std::string_view text, const LabelOverrides& overrides) {
    return sections_with_labels_for_doc(text, overrides, false);
}

} // namespace qel
