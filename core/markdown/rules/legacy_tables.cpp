/*
 * Flags Imports and Exports sections that still contain a table, leaving the severity to the
 * policy handed to push_policy_diagnostic.
 */
#include "core/markdown/rules/legacy_tables.hpp"

#include "core/markdown/tables.hpp"
#include "core/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qel {

namespace {

// Tries each line as a possible table start, so a table below introductory prose is found too.
bool has_table(std::string_view body) {
    std::vector<std::string_view> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_table_start(lines, i)) {
            return true;
        }
    }
    return false;
}

} // namespace

void check_legacy_tables(const std::filesystem::path& path, const SectionMap& sections,
                         DiagnosticPolicy policy, RunState& run_state) {
    if (sections.empty()) {
        return;
    }
    for (std::string_view title : {"Imports", "Exports"}) {
        auto it = sections.find(std::string(title));
        // Yields at most one finding per section, however many tables it holds.
        if (it != sections.end() && has_table(it->second)) {
            push_policy_diagnostic(
                policy, path,
                "legacy table metadata in ## " + std::string(title) + " is deprecated", run_state);
        }
    }
}

} // namespace qel
