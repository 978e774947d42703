/*
 * Checks the YAML reader, which accepts text holding exactly one document and returns either its
 * root node or an error text. Most tests go through parse_ok and then walk the tree with lookups,
 * entries and items. The others feed it broken or hostile input, such as deep nesting and
 * multiplying aliases, and expect an error instead of a crash or a hang.
 */
#include "core/yaml_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::yaml {
namespace {

// The returned node outlives both the ParseResult and, for callers that pass a literal, the
// temporary string it was parsed from, so it must not depend on either.
Node parse_ok(const std::string& text) {
    ParseResult result = parse_single_document(text);
    EXPECT_TRUE(result) << result.error;
    return *result.document;
}

TEST(YamlValue, ScalarsReadAsStringsUnderTheCoreSchema) {
    struct Case {
        const char* value;
        bool is_string;
    };
    // A plain scalar is a string unless it fully matches a null, boolean or number form: 0xFF is a
    // number, but 0x1G falls back to a string. Quotes or !!str force a string, and an unknown tag
    // such as !custom leaves one as it is. The empty value reads as null.
    const Case cases[] = {
        {"hello", true},    {"^1.2.0", true},    {"1.2.3", true},        {"'1.0'", true},
        {"\"true\"", true}, {"!!str 12", true},  {"yes", true},          {"0x1G", true},
        {"1e", true},       {"+.5e3x", true},    {"!custom ^3.0", true}, {"12", false},
        {"-7", false},      {"0o17", false},     {"0xFF", false},        {"1.0", false},
        {".5", false},      {"1e10", false},     {"-.inf", false},       {".NaN", false},
        {"true", false},    {"FALSE", false},    {"~", false},           {"null", false},
        {"", false},        {"!!int 12", false}, {"[a]", false},         {"{a: b}", false},
    };
    for (const Case& c : cases) {
        Node doc = parse_ok(std::string("v: ") + c.value + "\n");
        std::optional<Node> v = doc.get("v");
        ASSERT_TRUE(v) << c.value;
        EXPECT_EQ(v->as_string().has_value(), c.is_string) << c.value;
    }
    // A literal block keeps its line breaks, the last one included.
    EXPECT_EQ(parse_ok("v: |\n  two\n  lines\n").get("v")->as_string(), "two\nlines\n");
}

TEST(YamlValue, MappingLookupUsesStringKeysAndTheLastEntry) {
    // The plain key 1 is a number, so get("1") must pass over it and find the quoted key. Both k
    // entries stay in entries(), which makes four, while get returns the later one.
    Node doc = parse_ok("1: number key\n\"1\": string key\nk: first\nk: second\n");
    EXPECT_EQ(doc.get("1")->as_string(), "string key");
    EXPECT_EQ(doc.get("k")->as_string(), "second");
    EXPECT_EQ(doc.entries().size(), 4u);
    EXPECT_FALSE(doc.get("missing"));
    EXPECT_FALSE(parse_ok("- k\n").get("k"));
    EXPECT_EQ(parse_ok("- a\n- b\n").items().size(), 2u);
}

TEST(YamlValue, ExactlyOneDocument) {
    EXPECT_EQ(parse_single_document("").error, "no YAML document");
    EXPECT_EQ(parse_single_document("# nothing\n").error, "no YAML document");
    EXPECT_EQ(parse_single_document("a: 1\n---\nb: 2\n---\nc: 3\n").error,
              "3 YAML documents where one is expected");
    // A lone marker opens a document whose content is null, unlike empty text or a comment, which
    // hold no document at all.
    ParseResult empty_document = parse_single_document("---\n");
    ASSERT_TRUE(empty_document);
    EXPECT_EQ(empty_document.document->kind(), Kind::Null);
}

TEST(YamlValue, SyntaxErrorsAndDeepNestingAreErrorsWithPositions) {
    ParseResult broken = parse_single_document("a: [1\n");
    EXPECT_FALSE(broken);
    EXPECT_NE(broken.error.find(" at line "), std::string::npos) << broken.error;

    ParseResult deep = parse_single_document(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(deep);
    // rfind with position 0 tests for a prefix. The column is left open because it depends on the
    // nesting limit.
    EXPECT_EQ(deep.error.rfind("nesting too deep at line 1, column ", 0), 0u) << deep.error;
}

// The reader used to loop for ever, allocating, on a comma after a top-level flow collection or
// quoted scalar.
TEST(YamlValue, StrayCommaAfterATopLevelNodeIsAnErrorNotAHang) {
    // In the last text the comma comes in a second document, and the syntax error must win over
    // the complaint about the number of documents.
    for (const char* text :
         {"[a],", "[a], x\n", "{n: 1},x", "\"s\",x", "'s' ,x", "name: app\n---\n[a],b"}) {
        ParseResult result = parse_single_document(text);
        EXPECT_FALSE(result) << text;
        EXPECT_NE(result.error.find("unexpected text after the end of a document at line "),
                  std::string::npos)
            << text << ": " << result.error;
    }
    // Commas inside quotes or inside a nested flow collection remain legal.
    EXPECT_TRUE(parse_single_document("a: \"[a],x\"\nb: [1, 2]\n"));
}

TEST(YamlValue, RendersWithTheNodesOwnTagLookedThrough) {
    Node doc = parse_ok(R"(
map: {sdk: flutter}
tagged_map: !custom {a: 1}
tagged_seq: !custom [1, 2]
number: 1.50
empty:
)");
    // An untagged mapping renders in flow style, while the tagged ones lose their tag and render
    // as blocks. 1.50 keeps its written form and is not shortened to 1.5.
    EXPECT_EQ(doc.get("map")->render(), "{sdk: flutter}");
    EXPECT_EQ(doc.get("tagged_map")->render(), "a: 1");
    EXPECT_EQ(doc.get("tagged_seq")->render(), "- 1\n- 2");
    EXPECT_EQ(doc.get("number")->render(), "1.50");
    EXPECT_EQ(doc.get("empty")->render(), "null");
}

TEST(YamlValue, AliasBombsAreRefused) {
    // Each level names the previous one ten times: as a tree, the last is 10^8 items.
    std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    // For i = 1 this adds "l1: &l1 [*l0, *l0, ...]". The whole text stays under a kilobyte, so a
    // limit on input size would not catch it: the expanded size has to be counted.
    for (int i = 1; i <= 8; ++i) {
        std::string prev = "*l" + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k) {
            text += k == 0 ? prev : ", " + prev;
        }
        text += "]\n";
    }
    EXPECT_EQ(parse_single_document(text).error, "aliases expand the document too much");

    // A few levels of the same stay well within bounds.
    Node doc = parse_ok("a: &a [x, x, x]\nb: &b [*a, *a, *a]\nc: [*b, *b, *b]\n");
    // Follows two aliases, from c into b and from there into a, to one of the 27 leaves that c
    // expands to.
    EXPECT_EQ(doc.get("c")->items()[2].items()[1].items()[0].as_string(), "x");
}

} // namespace
} // namespace qel::yaml
