/*
 * Checks how positions are translated between an editor, which counts columns in UTF-16 units or
 * bytes, and code that works with byte offsets. The first test chooses the encoding from the
 * client's capabilities, the second maps columns to bytes and back, and the third turns a
 * diagnostic's one-based line and column into a zero-based range. Positions that fall inside a
 * character or past the end of the line are clamped, not refused.
 */
#include "lsp/protocol/convert.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "rpc/message.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

TEST(PositionEncoding, NegotiatesUtf8OnlyWhenOffered) {
    using J = rpc::Json;
    EXPECT_EQ(negotiate_position_encoding(J::object()), PositionEncoding::Utf16);
    EXPECT_EQ(negotiate_position_encoding(
                  {{"capabilities", {{"general", {{"positionEncodings", {"utf-16"}}}}}}}),
              PositionEncoding::Utf16);
    // UTF-8 wins although it is listed second, so the client's order of preference does not
    // decide.
    EXPECT_EQ(negotiate_position_encoding(
                  {{"capabilities", {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}}}}),
              PositionEncoding::Utf8);
    // A general section of the wrong type counts as no offer and falls back to UTF-16.
    EXPECT_EQ(negotiate_position_encoding({{"capabilities", {{"general", 3}}}}),
              PositionEncoding::Utf16);
}

TEST(PositionEncoding, Utf16ColumnsMapToBytesAndBack) {
    // "## 概要 x😀y": 3 ASCII, two 3-byte kanji, space, x, a 4-byte emoji (2 units), y.
    const std::string line = "## 概要 x😀y";
    struct Case {
        std::uint32_t utf16;
        std::size_t bytes;
    };
    // Each pair is a character boundary, so it must hold in both directions. The emoji starts at
    // column 7, byte 11, and takes two units and four bytes, which gives {9, 15}; column 8 lies
    // inside it and is checked separately.
    const Case cases[] = {{0, 0}, {3, 3}, {4, 6}, {5, 9}, {6, 10}, {7, 11}, {9, 15}, {10, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(byte_offset_for_character(line, c.utf16, PositionEncoding::Utf16), c.bytes)
            << c.utf16;
        EXPECT_EQ(character_for_byte_offset(line, c.bytes, PositionEncoding::Utf16), c.utf16)
            << c.bytes;
    }
    // Inside the surrogate pair: clamped to the emoji's start. Past the end: the end.
    EXPECT_EQ(byte_offset_for_character(line, 8, PositionEncoding::Utf16), 11u);
    EXPECT_EQ(byte_offset_for_character(line, 99, PositionEncoding::Utf16), line.size());
    // A byte offset inside a kanji is clamped back to its start.
    EXPECT_EQ(character_for_byte_offset(line, 4, PositionEncoding::Utf16), 3u);
    // UTF-8 clients get bytes, clamped to character boundaries.
    EXPECT_EQ(byte_offset_for_character(line, 4, PositionEncoding::Utf8), 3u);
    EXPECT_EQ(character_for_byte_offset(line, 6, PositionEncoding::Utf8), 6u);
    // Invalid UTF-8 never fails.
    EXPECT_EQ(byte_offset_for_character("\xff\xfe"
                                        "a",
                                        2, PositionEncoding::Utf16),
              2u);
}

TEST(ToLspDiagnostic, ZeroWidthRangeAtTheClampedPosition) {
    struct Case {
        std::optional<unsigned> line;
        std::optional<unsigned> column;
        unsigned out_line;
        unsigned out_char;
    };
    const Case cases[] = {{1, 1, 0, 0},
                          {std::nullopt, std::nullopt, 0, 0},
                          {0, 0, 0, 0},
                          {3, std::nullopt, 2, 0},
                          {2, 5, 1, 4}};
    for (const Case& c : cases) {
        Diagnostic d{c.line, c.column, "m", "/x.md", Severity::Warning};
        rpc::Json j = to_lsp_diagnostic(d, "a\nabcdef\nc\n", PositionEncoding::Utf16);
        EXPECT_EQ(j["range"]["start"], j["range"]["end"]);
        EXPECT_EQ(j["range"]["start"]["line"], c.out_line);
        EXPECT_EQ(j["range"]["start"]["character"], c.out_char);
        EXPECT_EQ(j["severity"], 2);
        EXPECT_EQ(j["source"], "qel");
        EXPECT_FALSE(j.contains("code"));
    }
    // Column 8 is byte 7, inside the second kanji, which fills bytes 6 to 8. It is clamped to byte
    // 6, after three ASCII characters and one kanji, hence column 4.
    Diagnostic err = Diagnostic::error_at("/x.md", 1, 8, "after kanji");
    rpc::Json j = to_lsp_diagnostic(err, "## 概要 x\n", PositionEncoding::Utf16);
    EXPECT_EQ(j["range"]["start"]["character"], 4); // byte 7 is UTF-16 column 4
    EXPECT_EQ(j["severity"], 1);
    EXPECT_EQ(
        j.dump(),
        R"({"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":4}},"severity":1,"source":"qel","message":"after kanji"})");
}

} // namespace
} // namespace qel::lsp
