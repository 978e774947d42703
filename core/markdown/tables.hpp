#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// Lower-case column header -> cell text.
using TableRow = std::unordered_map<std::string, std::string>;

// A pipe line followed by a line holding "---" anywhere.
bool is_table_start(const std::vector<std::string_view>& lines, std::size_t i);

// A pipe line after leading white space.
bool is_table_line(std::string_view line);

// The trimmed cells of a table line. Escaped pipes and pipes in inline code are not special.
std::vector<std::string_view> table_cells(std::string_view line);

// The rows of the first table in the text; absent when there is no table.
std::optional<std::vector<TableRow>> table_rows(std::string_view text);

} // namespace qel
