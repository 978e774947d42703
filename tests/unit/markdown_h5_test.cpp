/*
 * Checks how level-five headings become lookup keys and how the text below them is stored. A
 * heading is turned into a slug, its body is reduced to trimmed lines plus a flag, and the
 * document scan ties both to the level-two title above.
 */
#include "core/markdown/h5.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(SlugifyHeading, OneDashPerCharacter) {
    struct Case {
        std::string_view heading;
        std::string_view slug;
    };
    // ASCII letters and digits stay, in lower case, and each other character becomes one dash;
    // dashes at the ends are then cut. "x 設定 y" gets four dashes, two for the spaces and one per
    // character rather than per byte. The literal with \xff is split because the hex escape would
    // otherwise swallow the "b".
    const Case cases[] = {
        {"Parse Config (Beta)", "parse-config--beta"},
        {" Parse  Input! ", "parse--input"},
        {"--A__b--", "a--b"},
        {"parse_config2", "parse-config2"},
        {"設定を読む x", "x"},
        {"x 設定 y", "x----y"},
        {"日本", ""},
        {"", ""},
        {"`parse`", "parse"},
        {"a\xff"
         "b",
         "a-b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slugify_heading(c.heading), c.slug) << "heading: " << c.heading;
    }
}

TEST(H5Section, SeparatesProseFromTablesAndCode) {
    const std::string_view body = "\n  Reads the config.  \n| a | b |\n  ```ts\nconst x\n```\n\n"
                                  "Second line.\n";
    // Blank lines, table rows and fence lines are dropped, but the line between the fences stays
    // in the text. The flag records that such markup was met.
    EXPECT_EQ(h5_section(body, "Source"),
              (H5Section{"Reads the config.\nconst x\nSecond line.", "Source", true}));
    EXPECT_EQ(h5_section("only prose", std::nullopt),
              (H5Section{"only prose", std::nullopt, false}));
    EXPECT_EQ(h5_section("", std::nullopt), (H5Section{}));
}

TEST(H5Sections, MapsSlugsToBodiesUnderTheRawH2Title) {
    // Headings of level two to five end a body, while levels one and six are kept as text. Fences
    // do not shield headings: "### ends the body" cuts off the code after it, and "##### inside
    // code" starts a section of its own.
    const std::string_view text = "##### before\nno section yet\n"
                                  "## 実装\n"
                                  "##### Parse Config\n"
                                  "Reads it.\n"
                                  "# not a boundary\n"
                                  "###### nor this\n"
                                  "```ts\n"
                                  "### ends the body\n"
                                  "code\n"
                                  "```\n"
                                  "## Source   \n"
                                  "##### dup\nfirst\n"
                                  "#### stop\n"
                                  "##### dup\nsecond\n```\n##### inside code\n```\n";
    auto sections = h5_sections_by_slug(text);
    // Counted before the lookups, because operator[] on a standard map adds a missing key.
    EXPECT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections["before"], (H5Section{"no section yet", std::nullopt, false}));
    EXPECT_EQ(sections["parse-config"],
              (H5Section{"Reads it.\n# not a boundary\n###### nor this", "実装", true}));
    // The later of two equal slugs wins, so "first" is gone.
    EXPECT_EQ(sections["dup"], (H5Section{"second", "Source", true}));
    EXPECT_EQ(sections["inside-code"], (H5Section{"", "Source", true}));
    EXPECT_EQ(sections.count("stop"), 0u);
}

TEST(H5Sections, HeadingNeedsTheSpace) {
    // The first line lacks the space after the hashes, and the second is indented.
    EXPECT_TRUE(h5_sections_by_slug("#####parse\n ##### parse\n").empty());
    EXPECT_EQ(h5_heading_title("#####  parse "), std::optional<std::string_view>("parse"));
}

} // namespace
} // namespace qel
