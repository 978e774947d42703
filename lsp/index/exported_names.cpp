/*
 * Collects the names a Markdown text exposes, from level-five headings and the first column of
 * tables under an exports heading, and returns them sorted without duplicates.
 */
#include "core/text.hpp"
#include "lsp/index/indexing.hpp"

#include <algorithm>

namespace qel::lsp {

namespace {

bool is_exports_heading(std::string_view title) {
    return title == "Exports" || title == "Exposes" || title == "Expose" || title == "公開" ||
           title == "公開面";
}

bool only_dashes(std::string_view cell) {
    return std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; });
}

} // namespace

std::vector<std::string> exported_names_from_text(std::string_view text) {
    std::vector<std::string> names;
    bool in_exports = false;
    for (std::string_view line : split_lines(text)) {
        // Only a level-two heading opens or closes the section; deeper ones such as "### " leave
        // the flag alone.
        if (line.size() > 2 && line.substr(0, 3) == "## ") {
            in_exports = is_exports_heading(trim(line.substr(3)));
            continue;
        }
        // These headings count in every section, so they are handled before `in_exports` is
        // tested.
        if (line.size() > 5 && line.substr(0, 6) == "##### ") {
            std::string_view name = trim(line.substr(6));
            if (!name.empty()) {
                names.emplace_back(name);
            }
            continue;
        }
        if (!in_exports || trim_start(line).substr(0, 1) != "|") {
            continue;
        }
        std::string_view row = trim(line);
        while (!row.empty() && row.front() == '|') {
            row.remove_prefix(1);
        }
        while (!row.empty() && row.back() == '|') {
            row.remove_suffix(1);
        }
        // From "| foo | bar |" the row is now " foo | bar ", giving "foo"; without an inner bar
        // the whole row is the cell.
        std::string_view first = trim(row.substr(0, row.find('|')));
        if (first.empty() || first == "Name" || first == "名前" || only_dashes(first)) {
            continue;
        }
        names.emplace_back(first);
    }
    // `std::unique` drops only adjacent equals, so sorting comes first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace qel::lsp
