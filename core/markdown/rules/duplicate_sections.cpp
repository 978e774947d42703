/*
 * Reports repeated H2 sections by remembering the line where each canonical title first appeared.
 * Fenced lines are passed over, so a "## " line in sample code does not count.
 */
#include "core/markdown/rules/duplicate_sections.hpp"

#include "core/markdown/fences.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/text.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace qel {

void check_duplicate_sections(const std::filesystem::path& path, std::string_view text,
                              const LabelOverrides& overrides, bool is_test, RunState& run_state) {
    std::unordered_map<std::string, std::size_t> first_line;
    FenceTracker fences;
    std::size_t number = 0;
    for (std::string_view line : split_lines(text)) {
        ++number;
        // Classifying comes before any skip because the tracker needs each line to know whether a
        // fence is open.
        if (fences.classify(line).kind != FenceLineKind::Outside) {
            continue;
        }
        auto heading = h2_heading_title(line);
        if (!heading) {
            continue;
        }
        std::string title = canonical_section_title_for_doc(*heading, overrides, is_test);
        auto [it, inserted] = first_line.try_emplace(title, number);
        if (inserted) {
            continue;
        }
        run_state.diagnostics.push_back(Diagnostic::error(
            path, "duplicate H2 section `" + title + "`: first defined at line " +
                      std::to_string(it->second) + ", repeated at line " + std::to_string(number)));
    }
}

} // namespace qel
