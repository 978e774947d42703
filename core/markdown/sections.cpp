#include "core/markdown/sections.hpp"

#include "core/markdown/fences.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/text.hpp"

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
    std::string body;
    FenceTracker fences;
    auto store = [&] {
        if (title) {
            // Trimmed in place and handed over: a section body can be most of the document.
            std::string_view kept = strip_newlines(body);
            std::size_t from =
                kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - body.data());
            std::size_t size = kept.size();
            body.resize(from + size);
            body.erase(0, from);
            sections.insert_or_assign(std::move(*title), std::move(body));
        }
        body = std::string();
    };
    for (std::string_view line : split_lines(text)) {
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            if (auto heading = h2_heading_title(line)) {
                store();
                title = canonical_section_title_for_doc(*heading, overrides, is_test);
                continue;
            }
        }
        if (title) {
            body.append(line);
            body += '\n';
        }
    }
    store();
    return sections;
}

SectionMap sections_with_labels(std::string_view text, const LabelOverrides& overrides) {
    return sections_with_labels_for_doc(text, overrides, false);
}

} // namespace qel
