/*
 * Reads the first pipe table of a text into rows keyed by lower-cased header. The scan looks for a
 * header line with a separator under it, then takes pipe lines until one fails the test. Header
 * and data lines are cut by the same function, so cells pair up by position.
 */
#include "core/markdown/tables.hpp"

#include "core/text.hpp"

namespace qel {

bool is_table_line(std::string_view line) {
    std::string_view rest = trim_start(line);
    return !rest.empty() && rest.front() == '|';
}

bool is_table_start(const std::vector<std::string_view>& lines, std::size_t i) {
    // The separator only has to hold three dashes somewhere; it need not start with a pipe.
    return i + 1 < lines.size() && is_table_line(lines[i]) &&
           lines[i + 1].find("---") != std::string_view::npos;
}

// The views point into `line`, which must outlive them. "| A | B |" loses its outer pipes and
// gives "A" and "B"; a line of pipes alone gives one empty cell.
std::vector<std::string_view> table_cells(std::string_view line) {
    std::string_view inner = trim(line);
    std::size_t first = inner.find_first_not_of('|');
    if (first == std::string_view::npos) {
        inner = {};
    } else {
        inner = inner.substr(first, inner.find_last_not_of('|') - first + 1);
    }
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = inner.find('|', start);
        if (bar == std::string_view::npos) {
            cells.push_back(trim(inner.substr(start)));
            break;
        }
        cells.push_back(trim(inner.substr(start, bar - start)));
        start = bar + 1;
    }
    return cells;
}

std::optional<std::vector<TableRow>> table_rows(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_table_start(lines, i)) {
            continue;
        }
        std::vector<std::string> headers;
        for (std::string_view cell : table_cells(lines[i])) {
            headers.push_back(ascii_lower(cell));
        }
        std::vector<TableRow> rows;
        // Starts at `i + 2` to skip the separator. A table without data lines gives an empty list,
        // not `nullopt`.
        for (std::size_t r = i + 2; r < lines.size() && is_table_line(lines[r]); ++r) {
            std::vector<std::string_view> cells = table_cells(lines[r]);
            TableRow row;
            for (std::size_t j = 0; j < headers.size(); ++j) {
                // Missing cells become empty strings, cells beyond the headers are dropped, and of
                // two equal headers the later column wins.
                row.insert_or_assign(headers[j],
                                     j < cells.size() ? std::string(cells[j]) : std::string());
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    return std::nullopt;
}

} // namespace qel
