/*
 * Checks the reading of pipe tables: table_rows turns the first table of a text into rows keyed by
 * lower-cased header, and table_cells splits a single line into trimmed cells.
 */
#include "core/markdown/tables.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Rows = std::vector<TableRow>;

TEST(TableRows, ReadsTheFirstTable) {
    struct Case {
        std::string_view name;
        std::string_view text;
        // No value means that no table was found, while an empty list means a header and separator
        // without rows. Callers can tell the two apart, so the cases must too.
        std::optional<Rows> expected;
    };
    const Case cases[] = {
        {"no table", "just prose\n---\n", std::nullopt},
        {"header without separator", "| a | b |\n| 1 | 2 |\n", std::nullopt},
        {"header is the last line", "| a |", std::nullopt},
        {"colon separator without three dashes", "| a | b |\n|:--|:--|\n| 1 | 2 |\n", std::nullopt},
        {"pipe separator, header lower-cased, cells keep case",
         "| Name | Summary |\n|---|---|\n| `Parse` | Reads It |\n",
         Rows{{{"name", "`Parse`"}, {"summary", "Reads It"}}}},
        {"bare dashes separate, indented lines count", "  | a |\n---\n  | x |\n",
         Rows{{{"a", "x"}}}},
        {"table without rows", "| a |\n|---|\n\n| x |\n", Rows{}},
        {"rows stop at the first non-pipe line", "| a |\n|---|\n| 1 |\nprose\n| 2 |\n",
         Rows{{{"a", "1"}}}},
        {"short row maps missing headers to empty, long row ignores extras",
         "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n",
         Rows{{{"a", "1"}, {"b", ""}}, {{"a", "1"}, {"b", "2"}}}},
        {"later duplicate header wins", "| k | K |\n|---|---|\n| 1 | 2 |\n", Rows{{{"k", "2"}}}},
        {"header must start with a pipe, repeated outer pipes stripped",
         "a | b |\n| h |\n|---|\n| x | y\n||z||\n", Rows{{{"h", "x"}}, {{"h", "z"}}}},
        {"escaped pipes are not special", "| a | b |\n|---|---|\n| x \\| y | z |\n",
         Rows{{{"a", "x \\"}, {"b", "y"}}}},
        {"only the first table is read", "| a |\n|---|\n| 1 |\n\n| b |\n|---|\n| 2 |\n",
         Rows{{{"a", "1"}}}},
        {"CRLF", "| a |\r\n|---|\r\n| 1 |\r\n", Rows{{{"a", "1"}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table_rows(c.text), c.expected) << c.name;
    }
}

// Outer pipes are stripped before the split, but an empty cell between inner pipes is kept:
// `|a||b|` gives a, an empty cell and b. A lone pipe still gives one empty cell, and trimming
// covers the ideographic space U+3000.
TEST(TableCells, TrimsAndSplits) {
    using Cells = std::vector<std::string_view>;
    EXPECT_EQ(table_cells("| a |  b  |"), (Cells{"a", "b"}));
    EXPECT_EQ(table_cells("  |a||b|  "), (Cells{"a", "", "b"}));
    EXPECT_EQ(table_cells("|"), (Cells{""}));
    EXPECT_EQ(table_cells("| 概要 |\u3000x\u3000|"), (Cells{"概要", "x"}));
}

} // namespace
} // namespace qel
