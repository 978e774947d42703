#include "core/markdown/module_reference_index.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel {
namespace {

TEST(DocumentSymbols, CollectsHeadingsExportNamesAndProseSpansWithSlugs) {
    const std::string text = "# Doc\n"
                             "Uses `Reader` and `` and ` spaced `.\n"
                             "##### Parse Config\n"
                             "```ts\n"
                             "##### Hidden\n"
                             "const `inCode` = 1;\n"
                             "```\n"
                             "## Exports\n"
                             "| Name | Kind |\n"
                             "| --- | --- |\n"
                             "| `load_file` | fn |\n"
                             "|  | const |\n"
                             "\n"
                             "| name |\n| --- |\n| second_table |\n"
                             "## Purpose\n"
                             "##### `Quoted`\n"
                             "A last `unpaired backtick\n";
    const std::set<std::string> expected = {
        "Reader",    "reader",    "spaced", "Parse Config", "parse-config",
        "load_file", "load-file", "Quoted", "quoted",
    };
    EXPECT_EQ(document_symbols(text, {}).symbols, expected);
}

TEST(DocumentSymbols, ExportsSectionFollowsLabelOverrides) {
    const std::string text = "## 公開\n| name |\n| --- |\n| open_file |\n";
    EXPECT_TRUE(document_symbols(text, {}).symbols.empty());
    EXPECT_EQ(document_symbols(text, {{"exports", "公開"}}).symbols,
              (std::set<std::string>{"open_file", "open-file"}));
}

} // namespace
} // namespace qel
