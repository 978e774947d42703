/*
 * Checks that the rows of the Exports and Imports tables are documented. Both checks fetch their
 * rows through section_table, read cells by column name, and append errors to the run state; a
 * document without the section passes. The exports check also matches each name against the H5
 * headings of the full text, and how far it goes depends on the profile. The imports check can
 * attach a line when the caller supplies places.
 */
#include "core/markdown/rules/documented_interface.hpp"

#include "core/markdown/h5.hpp"
#include "core/markdown/tables.hpp"
#include "core/text.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

namespace {

// Removes backticks at both ends and keeps inner ones. Text made of backticks alone returns early,
// since npos as a start would make substr throw.
std::string_view strip_backticks(std::string_view text) {
    std::size_t first = text.find_first_not_of('`');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of('`') - first + 1);
}

// The cell of `column`, or none when the table has no such column.
std::optional<std::string_view> cell(const TableRow& row, const std::string& column) {
    auto it = row.find(column);
    if (it == row.end()) {
        return std::nullopt;
    }
    return std::string_view(it->second);
}

// Treats a missing column like a blank cell, for callers that need not tell them apart.
std::string_view cell_or_empty(const TableRow& row, const std::string& column) {
    return trim(cell(row, column).value_or(std::string_view{}));
}

std::optional<std::vector<TableRow>> section_table(const SectionMap& sections,
                                                   const std::string& title) {
    auto it = sections.find(title);
    if (it == sections.end()) {
        return std::nullopt;
    }
    return table_rows(it->second);
}

void report(RunState& run_state, const std::filesystem::path& path, std::string message) {
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

} // namespace

bool is_empty_table_cell(std::string_view cell) {
    // White space goes first so that the backticks are at the ends: " `-` " becomes "`-`" and then
    // "-", which counts as empty.
    std::string_view value = strip_backticks(trim(cell));
    return value.empty() || value == "-";
}

void check_documented_exports(const std::filesystem::path& path, std::string_view text,
                              DocProfile profile, bool is_root_module, const SectionMap& sections,
                              RunState& run_state) {
    if (profile == DocProfile::Overview) {
        return;
    }
    auto rows = section_table(sections, "Exports");
    if (!rows) {
        return;
    }
    std::unordered_map<std::string, H5Section> definitions = h5_sections_by_slug(text);
    for (const TableRow& row : *rows) {
        auto name_cell = cell(row, "name");
        if (!name_cell || is_empty_table_cell(*name_cell)) {
            continue;
        }
        std::string name(trim(*name_cell));
        auto summary = cell(row, "summary");
        // A missing summary does not end the row, so one export can get this finding and one about
        // its definition.
        if (!summary || is_empty_table_cell(*summary)) {
            report(run_state, path, "export `" + name + "` requires a non-empty Summary");
        }
        // Tests and root modules still need the summary above, but no definition.
        if (profile == DocProfile::Test || is_root_module) {
            continue;
        }
        // The definitions are keyed by slug, so the name has to go through the same
        // slugify_heading.
        auto definition = definitions.find(slugify_heading(name));
        if (definition == definitions.end()) {
            report(run_state, path,
                   "export `" + name + "` requires a matching H5 shared definition");
            continue;
        }
        const H5Section& h5 = definition->second;
        // The definition checks stop at the first failure: missing definition, then missing prose,
        // then placement.
        if (trim(h5.prose).empty()) {
            report(run_state, path,
                   "export `" + name + "` H5 shared definition requires explanatory prose");
            continue;
        }
        // The remaining checks concern where the code stands, which matters for implementations
        // alone.
        if (profile != DocProfile::Impl) {
            continue;
        }
        // The raw H2 title is compared on purpose: an aliased heading such as "Implementation"
        // is not where readers of an implementation look for the definition.
        if (h5.section == std::optional<std::string>("Source")) {
            if (!h5.has_code) {
                report(run_state, path,
                       "export `" + name +
                           "` H5 shared definition must be followed by its Source code block");
            }
        } else {
            report(run_state, path,
                   "export `" + name +
                       "` H5 shared definition must be in ## Source before its code block");
        }
    }
}

void check_documented_imports(const std::filesystem::path& path, const SectionMap& sections,
                              RunState& run_state, const DocumentPlaces* places) {
    auto rows = section_table(sections, "Imports");
    if (!rows) {
        return;
    }
    // Walks by index because table_row_line needs the data row's number; skipped rows are counted
    // too.
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const TableRow& row = (*rows)[i];
        std::string_view from = cell_or_empty(row, "from");
        std::string_view target = cell_or_empty(row, "target");
        std::string_view reference = cell_or_empty(row, "reference");
        if (is_empty_table_cell(from) && is_empty_table_cell(target)) {
            continue;
        }
        // Imports of another kind need no Markdown reference.
        if (from != "package" && from != "internal" && from != "workspace") {
            continue;
        }
        if (is_empty_table_cell(reference)) {
            // Stays empty without places, or when they know no such table; the finding is then
            // passed to placed without a line.
            std::optional<unsigned> line;
            if (places != nullptr) {
                line = places->table_row_line("Imports", i);
            }
            run_state.diagnostics.push_back(
                placed(Diagnostic::error(path, "import `" + std::string(target) +
                                                   "` requires a Markdown Reference link"),
                       line, 1));
        }
    }
}

} // namespace qel
