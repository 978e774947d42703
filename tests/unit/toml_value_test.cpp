/*
 * Checks the TOML parser, the lookups on its result and the renderer. A ParseResult tests true
 * when it has a root table, and otherwise carries an error text.
 */
#include "core/toml_value.hpp"

#include <gtest/gtest.h>

namespace qel::toml {
namespace {

TEST(TomlValue, ParsesIntoSortedTables) {
    ParseResult result = parse("b = 1\na = \"x\"\n[t]\nz = true\ny = [1, \"two\"]\n");
    ASSERT_TRUE(result) << result.error;
    std::vector<std::string> keys;
    // The text defines b before a, so finding a first shows that iteration follows key order, not
    // source order.
    for (const auto& [k, v] : *result.root) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "t"}));
    const Value* t = find(*result.root, "t");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->is_table());
    EXPECT_TRUE(t->get("z")->boolean);
    EXPECT_EQ(t->get("y")->array.size(), 2u);
    EXPECT_EQ(t->get("missing"), nullptr);
}

TEST(TomlValue, ReportsSyntaxErrorsWithPosition) {
    // The third text is well formed line by line and fails only because a is defined twice.
    const char* bad[] = {"a = ", "[t\n", "a = 1\na = 2\n", "x = \"unterminated\n"};
    for (const char* text : bad) {
        ParseResult result = parse(text);
        EXPECT_FALSE(result) << text;
        EXPECT_NE(result.error.find("line"), std::string::npos) << result.error;
    }
}

TEST(TomlValue, DeepNestingFailsInsteadOfCrashing) {
    std::string text = "a = " + std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parse(text));
}

TEST(TomlValue, RendersValuesAsTomlText) {
    ParseResult result =
        parse("a = { version = \"1\", features = [\"x\", \"y\"], \"odd key\" = 2.5 }\nb = 'q\"'\n");
    ASSERT_TRUE(result) << result.error;
    // Keys come out sorted, so features precedes version, and a key with a space keeps its quotes.
    // The literal string 'q"' becomes a basic string, where the quote needs a backslash.
    EXPECT_EQ(render(*find(*result.root, "a")),
              "{ features = [\"x\", \"y\"], \"odd key\" = 2.5, version = \"1\" }");
    EXPECT_EQ(render(*find(*result.root, "b")), "\"q\\\"\"");
    EXPECT_EQ(render(Value::of_integer(-3)), "-3");
}

} // namespace
} // namespace qel::toml
