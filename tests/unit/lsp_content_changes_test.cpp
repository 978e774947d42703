/*
 * Decodes batches of document edits from didChange parameters and applies them to a string,
 * checking the resulting text and how many problems are reported. The table test builds changes as
 * JSON, sends them through the decoder and edits one string in place, so a change depends on those
 * listed before it. The other tests stop at the decoded form: a malformed batch must throw, and a
 * change without a range must be recognised as a whole new text.
 */
#include "lsp/protocol/content_changes.hpp"
#include "lsp/protocol/decoding.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/message.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

using J = rpc::Json;

// Arguments run start line, start character, end line, end character, all zero-based. They are
// unsigned, so the refused case with line -1 has to spell its range out by hand.
J range(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1) {
    return {{"start", {{"line", l0}, {"character", c0}}},
            {"end", {{"line", l1}, {"character", c1}}}};
}

// Makes a ranged change. A whole-text change has no range key, so the cases write that one as a
// bare object.
J edit(J r, const char* text) {
    return {{"range", std::move(r)}, {"text", text}};
}

// The changes as the server gets them: through the didChange decoder.
std::vector<TextDocumentContentChangeEvent> decoded(const J& changes) {
    return decode_params<DidChangeTextDocumentParams>(
               {{"textDocument", {{"uri", "file:///w/a.md"}, {"version", 2}}},
                {"contentChanges", changes}})
        .content_changes;
}

// Order matters in the "later changes" case: "ab" becomes "ab\ncd", then "ab\ncde" by an insertion
// on a line that the first change created, then "b\ncde".
TEST(ContentChanges, AppliesEachChangeToTheResultOfTheOneBefore) {
    constexpr auto U16 = PositionEncoding::Utf16;
    constexpr auto U8 = PositionEncoding::Utf8;
    struct Case {
        const char* name;
        std::string before;
        J changes;
        PositionEncoding encoding;
        std::string after;
        // Number of messages expected back. A position that has to be adjusted adds one, yet the
        // change is still applied.
        std::size_t problems;
    };
    // In "a😀b" the pair fills UTF-16 columns 1 and 2, so column 2 falls back to 1. In "abcdef" the
    // range 4 to 1 is read as 1 to 4 and replaces "bcd".
    const Case cases[] = {
        {"insert in ASCII", "abc\ndef\n", {edit(range(1, 1, 1, 1), "X")}, U16, "abc\ndXef\n", 0},
        {"delete across lines", "abc\ndef\nghi", {edit(range(0, 2, 2, 1), "")}, U16, "abhi", 0},
        {"replace across lines with new lines",
         "one\ntwo\nthree",
         {edit(range(0, 1, 1, 2), "N\nE\nW")},
         U16,
         "oN\nE\nWo\nthree",
         0},
        {"later changes see earlier ones",
         "ab",
         {edit(range(0, 2, 0, 2), "\ncd"), edit(range(1, 2, 1, 2), "e"),
          edit(range(0, 0, 0, 1), "")},
         U16,
         "b\ncde",
         0},
        {"a change without a range replaces the text",
         "old",
         {edit(range(0, 0, 0, 0), "x"), {{"text", "new\n"}}, edit(range(1, 0, 1, 0), "end")},
         U16,
         "new\nend",
         0},
        // "é" is two bytes and one UTF-16 unit; "😀" is four bytes and a surrogate pair.
        {"UTF-16 columns after multi-byte characters",
         "é😀x\n",
         {edit(range(0, 3, 0, 4), "y")},
         U16,
         "é😀y\n",
         0},
        {"UTF-8 columns count bytes", "é😀x\n", {edit(range(0, 2, 0, 6), "")}, U8, "éx\n", 0},
        {"a column inside a surrogate pair is moved to the pair's start",
         "a😀b",
         {edit(range(0, 2, 0, 2), "|")},
         U16,
         "a|😀b",
         1},
        {"CRLF: a column past the line stops before the line break",
         "ab\r\ncd\r\n",
         {edit(range(0, 9, 1, 0), "")},
         U16,
         "abcd\r\n",
         1},
        {"CRLF: inserting a line keeps the others' breaks",
         "ab\r\ncd",
         {edit(range(1, 0, 1, 0), "new\r\n")},
         U16,
         "ab\r\nnew\r\ncd",
         0},
        {"a line past the end is the end of the text",
         "ab\ncd",
         {edit(range(1, 1, 7, 0), "!")},
         U16,
         "ab\nc!",
         1},
        {"an end before the start is taken the other way round",
         "abcdef",
         {edit(range(0, 4, 0, 1), "-")},
         U16,
         "a-ef",
         1},
        {"an empty text takes an insertion", "", {edit(range(0, 0, 0, 0), "hi")}, U16, "hi", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        // The text is edited in place and the return value carries the problems, so both are
        // compared.
        std::vector<std::string> problems =
            apply_content_changes(text, decoded(c.changes), c.encoding);
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_EQ(problems.size(), c.problems) << c.name;
    }
}

TEST(ContentChanges, ChangesOfTheWrongShapeAreRefusedWhole) {
    // The notification is then dropped and logged: the text stays as it was.
    EXPECT_THROW(decoded(J::object()), rpc::InvalidParams);
    // Covers a change that is no object, ranges of the wrong type or with bad positions, and a
    // text that is a number or absent.
    const J refused[] = {
        1,
        {{"range", "all"}, {"text", "x"}},
        {{"range", {{"start", {{"line", "0"}, {"character", 0}}}, {"end", {{"line", 0}}}}},
         {"text", "x"}},
        {{"range",
          {{"start", {{"line", -1}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
         {"text", ""}},
        {{"range", range(0, 0, 0, 0)}, {"text", 5}},
        {{"range", range(0, 0, 0, 1)}},
    };
    for (const J& change : refused) {
        // The valid edit comes first, so the throw shows that a good change does not survive a bad
        // one after it.
        EXPECT_THROW(decoded(J::array({edit(range(0, 0, 0, 0), "ok"), change})), rpc::InvalidParams)
            << change.dump();
    }
}

TEST(ContentChanges, OnlyAChangeWithoutRangeIsAWholeText) {
    // One change without a range is enough, even when it follows a ranged one.
    EXPECT_TRUE(
        has_full_text_change(decoded(J::array({edit(range(0, 0, 0, 0), "a"), {{"text", "all"}}}))));
    EXPECT_FALSE(has_full_text_change(decoded(J::array({edit(range(0, 0, 0, 0), "a")}))));
}

} // namespace
} // namespace qel::lsp
