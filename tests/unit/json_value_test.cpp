/*
 * Checks parsing of JSON text into the project's own value tree, lookups in that tree, and writing
 * it back compactly. A parse reports failure through its result, which tests as false and carries
 * a reason, so `value` is read only after the result has been found true.
 */
#include "core/json_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::json {
namespace {

TEST(JsonValue, ParsesIntoOurTree) {
    ParseResult result = parse(R"({"s": "x", "n": -3, "u": 18446744073709551615, "f": 1.5,
                                  "b": true, "z": null, "a": [1, {"k": "v"}]})");
    ASSERT_TRUE(result) << result.error;
    const Value& root = *result.value;
    EXPECT_EQ(root.get_string("s"), "x");
    EXPECT_EQ(root.get("n")->integer, -3);
    // This is 2^64 - 1, too large for a signed 64-bit integer, hence a kind of its own.
    EXPECT_EQ(root.get("u")->kind, Kind::Unsigned);
    EXPECT_EQ(root.get("f")->floating, 1.5);
    EXPECT_TRUE(root.get("b")->boolean);
    EXPECT_EQ(root.get("z")->kind, Kind::Null);
    ASSERT_TRUE(root.get("a")->is_array());
    EXPECT_EQ(root.get("a")->array[1].get_string("k"), "v");
    EXPECT_EQ(root.get("missing"), nullptr);
    // The member exists but is a number: it is not converted to a string.
    EXPECT_EQ(root.get_string("n"), std::nullopt);
    EXPECT_EQ(root.get("a")->get("k"), nullptr); // arrays have no members
}

TEST(JsonValue, RepeatedKeyKeepsTheLastValue) {
    ParseResult result = parse(R"({"a": "1", "a": "2"})");
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.value->get_string("a"), "2");
}

TEST(JsonValue, RejectsBadDocumentsWithAReason) {
    // The less obvious ones are a second document after the first, a lone high surrogate, and a
    // number beyond the range of a double.
    const char* bad[] = {"", "{", R"({"a": 1,})", "[1] [2]", "nul", R"("\ud800")", "1e400"};
    for (const char* text : bad) {
        ParseResult result = parse(text);
        EXPECT_FALSE(result) << text;
        EXPECT_FALSE(result.error.empty()) << text;
        // The JSON library's own exception prefix must not show through in the reason.
        EXPECT_EQ(result.error.find("[json.exception"), std::string::npos) << result.error;
    }
    ParseResult located = parse("{\n  \"a\": ?\n}");
    EXPECT_NE(located.error.find(" at line 2, column "), std::string::npos) << located.error;
}

TEST(JsonValue, NestingIsBounded) {
    // Exactly `max_depth` nested arrays are accepted, and one more is refused.
    std::string at_limit = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse(at_limit));
    std::string over = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    EXPECT_FALSE(parse(over));
    // Refused on the way down, long before the stack could run out.
    ParseResult result = parse(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("256"), std::string::npos) << result.error;
}

TEST(JsonValue, DumpsCompactly) {
    ParseResult result = parse(R"({"b": [1, 2.5, true, null], "a": {"x": "q\"\n"}})");
    ASSERT_TRUE(result) << result.error;
    // Members come out sorted by key, not in input order: `b` was read first but `a` is written
    // first.
    EXPECT_EQ(dump_compact(*result.value), R"({"a":{"x":"q\"\n"},"b":[1,2.5,true,null]})");
}

} // namespace
} // namespace qel::json
