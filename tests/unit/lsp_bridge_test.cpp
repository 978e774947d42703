#include "lsp/commands/execute_command.hpp"
#include "lsp/commands/generated_remap.hpp"
#include "lsp/commands/resolved_languages.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/file_texts.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/in_memory_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace qel::lsp {
namespace {

using rpc::Json;
namespace fs = std::filesystem;

// Lines count from 1 and both ends belong to the block: 41, 50, 11, 20 pairs ten Markdown lines
// with ten generated ones. The Markdown side comes first in the paths and in the numbers; with
// four integers of one type the compiler cannot catch a swap.
SourceSpan span(fs::path markdown, fs::path generated, std::uint64_t markdown_start,
                std::uint64_t markdown_end, std::uint64_t generated_start,
                std::uint64_t generated_end) {
    SourceSpan s;
    s.markdown_path = std::move(markdown);
    s.generated_path = std::move(generated);
    s.lang = Lang{"python"};
    s.markdown_start_line = markdown_start;
    s.markdown_end_line = markdown_end;
    s.generated_start_line = generated_start;
    s.generated_end_line = generated_end;
    return s;
}

// Records the generated path of every span in the index next to the spans themselves. The two are
// separate records: FirstPackageThatGeneratesAPathOwnsIt clears the spans and relies on the paths
// staying behind.
PackageState package(fs::path root, std::vector<SourceSpan> spans) {
    PackageState p;
    p.package.root = std::move(root);
    for (const SourceSpan& s : spans) {
        p.index.generated_paths.insert(s.generated_path);
    }
    // Moved only after the loop above has copied the generated paths out; moved earlier, the
    // vector could be empty by the time it is looped over.
    p.index.source_map.spans = std::move(spans);
    return p;
}

// These URIs spell the paths used in bridge_state, so the two have to change together; otherwise
// lookups miss and mapped cases turn into null.
const char* const lib_md = "file:///ws/a/.qel/source/lib.py.md";
const char* const lib_py = "file:///ws/a/src/lib.py";
const char* const util_md = "file:///ws/a/.qel/source/util.py.md";

// Package `a` generates src/lib.py from two blocks of lib.py.md (generated lines 11-20 from
// Markdown 41-50, 23-25 from 60-62) and one block of util.py.md (generated 30-31). Package `b`
// also claims src/lib.py, with a map of its own.
WorkspaceState bridge_state() {
    WorkspaceState state;
    state.packages.push_back(
        package("/ws/a", {span("/ws/a/.qel/source/lib.py.md", "/ws/a/src/lib.py", 41, 50, 11, 20),
                          span("/ws/a/.qel/source/lib.py.md", "/ws/a/src/lib.py", 60, 62, 23, 25),
                          span("/ws/a/.qel/source/util.py.md", "/ws/a/src/lib.py", 5, 6, 30, 31)}));
    state.packages.push_back(
        package("/ws/b", {span("/ws/b/.qel/source/other.md", "/ws/a/src/lib.py", 1, 100, 1, 100)}));
    return state;
}

Json position(std::uint32_t line, std::uint32_t character) {
    return {{"line", line}, {"character", character}};
}

Json range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return {{"start", position(l1, c1)}, {"end", position(l2, c2)}};
}

Json location(const std::string& uri, const Json& r) {
    return {{"uri", uri}, {"range", r}};
}

Json edit(const Json& r, const std::string& text) {
    return {{"range", r}, {"newText", text}};
}

// An empty `arguments` leaves the key out of the request, which is a different input from
// Json(nullptr), an explicit null. No repeated keys are reported here: a parsed object holds a key
// once, so tests about repeats use run_text or supply the list themselves.
rpc::Reply run(const WorkspaceState& state, const std::string& command,
               std::optional<Json> arguments) {
    Json params = {{"command", command}};
    if (arguments) {
        params["arguments"] = *arguments;
    }
    return execute_command(state, params, rpc::RepeatedKeys{});
}

// The whole way from the request text, so keys the editor repeated reach the command.
rpc::Reply run_text(const WorkspaceState& state, const std::string& params_text) {
    // The params text is pasted in unparsed. Building it as Json first would fold two equal keys
    // into one before the decoder could notice the repeat.
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"workspace/executeCommand","params":)" +
                       params_text + "}";
    auto decoded = rpc::decode_message(body);
    // std::get throws if the text did not decode to an Incoming message, so a malformed test
    // string fails here and not later with a puzzling reply. The reference points into `decoded`,
    // which has to outlive the call below.
    const auto& msg = std::get<rpc::Incoming>(decoded);
    return execute_command(state, msg.params, msg.params_repeated_keys);
}

// Uses EXPECT_FALSE because gtest's fatal assertions need a function that returns void. After a
// failure the caller still receives reply.result and carries on with its own comparison.
Json result_of(const rpc::Reply& reply) {
    EXPECT_FALSE(reply.error) << (reply.error ? reply.error->message : "");
    return reply.result;
}

// Besides handing back the message, holds every refusal to one form: the invalid_params code and
// no extra data. Cases that go through here therefore need to compare the text only.
std::string error_of(const rpc::Reply& reply) {
    // Without this early return the checks below would read an error that is not there. The empty
    // string also makes the caller's comparison with a real message fail.
    if (!reply.error) {
        ADD_FAILURE() << "expected an error, got " << reply.result.dump();
        return {};
    }
    EXPECT_EQ(reply.error->code, rpc::error_code::invalid_params);
    EXPECT_FALSE(reply.error->data);
    return reply.error->message;
}

TEST(BridgeCommands, ArgumentCountsCommandNamesAndDecodingErrors) {
    WorkspaceState state = bridge_state();
    // Valid by itself, so the cases that use it are refused for their argument count or their
    // command name and not for the content.
    const Json good = {{"uri", lib_py}, {"range", range(10, 0, 10, 1)}};
    struct Case {
        std::string command;
        std::optional<Json> arguments;
        std::string message;
    };
    // A wrong count has two messages: absent, null and empty arguments give "a single", two or
    // more give "exactly one". `[1, 2, 3]` is refused for its length although none of its numbers
    // would decode, so the count is judged before the content. An object in place of the list, as
    // in the last case, is a decoding error instead.
    const Case cases[] = {
        {"qel.remapGeneratedRange", std::nullopt, "expected a single command argument"},
        {"qel.remapGeneratedRange", Json::array(), "expected a single command argument"},
        {"qel.remapGeneratedRange", Json(nullptr), "expected a single command argument"},
        {"qel.remapGeneratedRange", Json::array({good, good}),
         "expected exactly one command argument"},
        {"qel.resolveGeneratedPosition", std::nullopt, "expected a single command argument"},
        {"qel.remapGeneratedTextDocumentEdits", Json::array({1, 2, 3}),
         "expected exactly one command argument"},
        {"qel.nope", Json::array({good}), "unsupported executeCommand `qel.nope`"},
        // Names are matched exactly.
        {"qel.RemapGeneratedRange", Json::array({good}),
         "unsupported executeCommand `qel.RemapGeneratedRange`"},
        {"", std::nullopt, "unsupported executeCommand ``"},
        {"qel.remapGeneratedRange", Json::array({{{"uri", lib_py}}}),
         "failed to decode command arguments: missing field `range`"},
        {"qel.remapGeneratedRange",
         Json::array({{{"uri", lib_py}, {"range", {{"start", position(1, 1)}}}}}),
         "failed to decode command arguments: missing field `end`"},
        {"qel.remapGeneratedRange", Json::array({{{"uri", 7}, {"range", range(1, 1, 1, 1)}}}),
         "failed to decode command arguments: invalid type: integer `7`, expected a string"},
        {"qel.resolveGeneratedPosition",
         Json::array({{{"markdown_uri", lib_md}, {"position", {{"line", -1}, {"character", 0}}}}}),
         "failed to decode command arguments: invalid value: integer `-1`, expected u32"},
        {"qel.resolveGeneratedPosition", Json::array({Json::array({lib_md})}),
         "failed to decode command arguments: invalid length 1, expected struct "
         "ResolveGeneratedPositionParams with 2 elements"},
        {"qel.remapGeneratedLocations", Json::array({"file:///x"}),
         "failed to decode command arguments: invalid type: string \"file:///x\", expected "
         "struct RemapGeneratedLocationsParams"},
        {"qel.remapGeneratedLocations", Json::array({{{"locations", {{"uri", lib_py}}}}}),
         "failed to decode command arguments: invalid type: map, expected a sequence"},
        {"qel.remapGeneratedRange", Json({{"uri", lib_py}}),
         "failed to decode command arguments: invalid type: map, expected a sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + (c.arguments ? c.arguments->dump() : "(absent)"));
        EXPECT_EQ(error_of(run(state, c.command, c.arguments)), c.message);
    }
}

TEST(BridgeCommands, RemapsThreeLocationsToMappedUnchangedAndNull) {
    WorkspaceState state = bridge_state();
    const Json plain = location("file:///ws/a/README.md", range(3, 2, 3, 9));
    Json args = Json::array({{{"locations",
                               {location(lib_py, range(10, 7, 12, 3)), plain,
                                location(lib_py, range(21, 0, 21, 4))}}}});
    // The location that does not map keeps its place as null. Dropping it would stop a caller from
    // pairing answers with its locations by index.
    Json expected = Json::array({location(lib_md, range(40, 7, 42, 3)), plain, nullptr});
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedLocations", args)), expected);
    // A URI of another scheme is passed through as well.
    const Json remote = location("untitled:Untitled-1", range(0, 0, 0, 1));
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedLocations",
                            Json::array({{{"locations", {remote}}}}))),
              Json::array({remote}));
}

TEST(BridgeCommands, RemapsRangesWithinOneBlockOnly) {
    WorkspaceState state = bridge_state();
    struct Case {
        Json range;
        Json expected;
    };
    const Case cases[] = {
        // Generated line 10 (from 0) lies in generated 11-20, Markdown 41-50: Markdown line 40.
        {range(10, 7, 10, 12), location(lib_md, range(40, 7, 40, 12))},
        {range(19, 0, 19, 5), location(lib_md, range(49, 0, 49, 5))},
        {range(22, 4, 24, 0), location(lib_md, range(59, 4, 61, 0))},
        // Start and end in different blocks, or outside every block.
        {range(15, 0, 23, 0), nullptr},
        {range(20, 0, 20, 1), nullptr},
        {range(0, 0, 0, 0), nullptr},
        // The third block comes from another document.
        {range(29, 1, 30, 2), location(util_md, range(4, 1, 5, 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.dump());
        EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange",
                                Json::array({{{"uri", lib_py}, {"range", c.range}}}))),
                  c.expected);
    }
    // Files no package generates, and URIs that are not files, map to nothing.
    for (const char* uri : {"file:///ws/a/src/other.py", "untitled:x", "not a uri"}) {
        // Unlike qel.remapGeneratedLocations, which hands back a location in such a file as it
        // came, this command answers null. Text that is not a URI at all is treated the same way
        // and is not an error.
        EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange",
                                Json::array({{{"uri", uri}, {"range", range(10, 0, 10, 0)}}}))),
                  Json(nullptr))
            << uri;
    }
}

// An argument record may be written as an array of its fields in order, here uri and then range,
// and must give the same answer as the object form.
TEST(BridgeCommands, ArgumentsMayComeAsArraysAndCarryExtraKeys) {
    WorkspaceState state = bridge_state();
    Json expected = location(lib_md, range(40, 7, 40, 8));
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange",
                            Json::array({Json::array({lib_py, range(10, 7, 10, 8)})}))),
              expected);
    // An unknown key is passed over in the object form, whatever its value, because the known
    // fields are still found by name.
    Json with_extra = {{"uri", lib_py}, {"range", range(10, 7, 10, 8)}, {"note", {1, 2}}};
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange", Json::array({with_extra}))),
              expected);
    // In the array form position alone tells fields apart, so a third element is refused for its
    // length where the extra key above was accepted.
    EXPECT_EQ(error_of(run(state, "qel.remapGeneratedRange",
                           Json::array({Json::array({lib_py, range(1, 1, 1, 1), 3})}))),
              "failed to decode command arguments: invalid length 3, expected fewer elements in "
              "array");
    // Protocol records inside an argument keep their object form.
    EXPECT_EQ(error_of(run(state, "qel.remapGeneratedRange",
                           Json::array({Json::array({lib_py, Json::array({1, 2})})}))),
              "failed to decode command arguments: invalid type: sequence, expected struct Range");
}

TEST(BridgeCommands, RejectsArgumentsThatRepeatAListedKey) {
    WorkspaceState state = bridge_state();
    // A well-formed range shared by several cases, so that in the refused ones built with it the
    // repeated key is the only thing wrong.
    const std::string r = R"({"start":{"line":10,"character":7},"end":{"line":10,"character":8}})";
    struct Case {
        std::string params;
        std::optional<std::string> error; // none: the command succeeds
    };
    // The first three cases repeat a key at different depths: in the argument itself, inside
    // range.start, and in the second element of a list. The repeated values are equal, so the
    // refusal comes from the repeat itself and not from a conflict between values.
    const Case cases[] = {
        {R"({"command":"qel.remapGeneratedRange","arguments":[{"uri":"file:///ws/a/src/lib.py",)"
         R"("uri":"file:///ws/a/src/lib.py","range":)" +
             r + "}]}",
         "failed to decode command arguments: duplicate field `uri`"},
        {R"({"command":"qel.remapGeneratedRange","arguments":[{"uri":"file:///ws/a/src/lib.py",)"
         R"("range":{"start":{"line":10,"line":10,"character":7},"end":{"line":10,"character":8}}}]})",
         "failed to decode command arguments: duplicate field `line`"},
        {R"({"command":"qel.remapGeneratedLocations","arguments":[{"locations":[)"
         R"({"uri":"file:///ws/a/README.md","range":)" +
             r + R"(},{"uri":"file:///x","range":)" + r + R"(,"range":)" + r + "}]}]}",
         "failed to decode command arguments: duplicate field `range`"},
        // Keys that are not part of the record may repeat, and so may the same key in two
        // different objects.
        {R"({"command":"qel.remapGeneratedRange","arguments":[{"note":1,"note":2,)"
         R"("uri":"file:///ws/a/src/lib.py","range":)" +
             r + "}]}",
         std::nullopt},
        {R"({"command":"qel.remapGeneratedRange","arguments":[["file:///ws/a/src/lib.py",)" + r +
             "]]}",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        rpc::Reply reply = run_text(state, c.params);
        if (c.error) {
            EXPECT_EQ(error_of(reply), *c.error);
        } else {
            // The streamed message is evaluated only if the expectation fails, so an absent error
            // is not read when the command succeeds.
            EXPECT_FALSE(reply.error) << reply.error->message;
        }
    }
}

// Goes through the server's handler instead of calling execute_command, to check that it takes the
// workspace from the shared state and passes on the keys repeated in the request.
TEST(BridgeCommands, HandlerReadsTheServerStateAndTheRequestsRepeatedKeys) {
    qel::testing::InMemoryServer in_memory;
    QelLanguageServer& server = in_memory.server;
    server.shared_state()->state = bridge_state();
    Json params = {{"command", "qel.remapGeneratedRange"},
                   {"arguments", {{{"uri", lib_py}, {"range", range(10, 7, 10, 8)}}}}};
    // No scope is in force yet, so the same params that are refused further down are accepted
    // here.
    rpc::Reply reply = handle_execute_command(server, params);
    EXPECT_EQ(result_of(reply), location(lib_md, range(40, 7, 40, 8)));

    // Names a repeat by the path of the object that holds it, starting from params, and the key:
    // `character` inside range.end of argument 0. The params value itself holds that key once.
    rpc::RepeatedKeys repeated{{{"/arguments/0/range/end", "character"}}, false};
    // The handler has no parameter for repeated keys, so this scope is how it learns of them. It
    // has to be alive during the call below, hence a named variable and not a temporary.
    rpc::RepeatedKeysScope scope(repeated);
    EXPECT_EQ(error_of(handle_execute_command(server, params)),
              "failed to decode command arguments: duplicate field `character`");
}

TEST(BridgeCommands, RemapsTextEditsIntoOneDocument) {
    WorkspaceState state = bridge_state();
    auto edits_of = [](const std::string& uri, Json edits) {
        return Json{{"uri", uri}, {"edits", std::move(edits)}};
    };
    // No package generates notes.txt, so its edits come back as sent. With an empty edit list the
    // same file gives null, as the second case shows.
    const Json foreign = edits_of("file:///ws/a/notes.txt", {edit(range(1, 0, 1, 3), "abc")});
    struct Case {
        Json argument;
        Json expected;
    };
    const Case cases[] = {
        {edits_of(lib_py, Json::array()), nullptr},
        {edits_of("file:///ws/a/notes.txt", Json::array()), nullptr},
        {foreign, foreign},
        {edits_of(lib_py, {edit(range(10, 4, 10, 9), "x"), edit(range(22, 0, 23, 0), "")}),
         edits_of(lib_md, {edit(range(40, 4, 40, 9), "x"), edit(range(59, 0, 60, 0), "")})},
        // One edit that does not map, or edits landing in two documents, spoil the whole set.
        {edits_of(lib_py, {edit(range(10, 4, 10, 9), "x"), edit(range(21, 0, 21, 0), "y")}),
         nullptr},
        {edits_of(lib_py, {edit(range(10, 4, 10, 9), "x"), edit(range(29, 0, 29, 0), "y")}),
         nullptr},
    };
    // Gathers the arguments and answers of all cases so that the list command can be given the
    // same inputs in one request. A document that gives null keeps its slot there too.
    Json documents = Json::array();
    Json expected_documents = Json::array();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.dump());
        EXPECT_EQ(result_of(run(state, "qel.remapGeneratedTextEdits", Json::array({c.argument}))),
                  c.expected);
        documents.push_back(c.argument);
        expected_documents.push_back(c.expected);
    }
    // The list form answers each document in order.
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedTextDocumentEdits",
                            Json::array({{{"documents", documents}}}))),
              expected_documents);
}

TEST(BridgeCommands, ResolvesMarkdownPositionsToGeneratedLines) {
    WorkspaceState state = bridge_state();
    struct Case {
        std::string uri;
        Json position;
        Json expected;
    };
    const Case cases[] = {
        {lib_md, position(40, 4), location(lib_py, range(10, 4, 10, 4))},
        {lib_md, position(49, 0), location(lib_py, range(19, 0, 19, 0))},
        {lib_md, position(61, 2), location(lib_py, range(24, 2, 24, 2))},
        {util_md, position(4, 1), location(lib_py, range(29, 1, 29, 1))},
        // Outside every block, outside every package, not a file.
        {lib_md, position(50, 0), nullptr},
        {"file:///elsewhere/lib.py.md", position(40, 4), nullptr},
        {"untitled:x", position(40, 4), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri + " " + c.position.dump());
        EXPECT_EQ(
            result_of(run(state, "qel.resolveGeneratedPosition",
                          Json::array({{{"markdown_uri", c.uri}, {"position", c.position}}}))),
            c.expected);
    }
}

// Span lines normally start at 1 and are passed in as unsigned numbers, so taking 1 from a 0 would
// give a huge line instead of -1.
TEST(BridgeCommands, LineArithmeticClampsAtTheFirstLine) {
    // Hand-made spans that start at line 0 must not wrap around.
    WorkspaceState state;
    state.packages.push_back(package("/ws/z", {span("/ws/z/a.md", "/ws/z/a.out", 0, 3, 0, 3)}));
    auto mapped = bridge::remap_generated_range(state, "file:///ws/z/a.out", {{0, 2}, {0, 5}});
    // Stops the test before the next line reads an empty optional; the same holds for `resolved`
    // below.
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->range, (Range{{0, 2}, {0, 5}}));
    auto resolved = bridge::resolve_generated_position(state, "file:///ws/z/a.md", {0, 1});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->range, (Range{{0, 1}, {0, 1}}));
}

TEST(BridgeCommands, FirstPackageThatGeneratesAPathOwnsIt) {
    WorkspaceState state = bridge_state();
    Json args = Json::array({{{"uri", lib_py}, {"range", range(10, 1, 10, 2)}}});
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange", args)),
              location(lib_md, range(40, 1, 40, 2)));
    // With the order reversed, the other package's map decides, even though /ws/a is the
    // directory holding the file.
    std::swap(state.packages[0], state.packages[1]);
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange", args)),
              location("file:///ws/b/.qel/source/other.md", range(10, 1, 10, 2)));
    // Once the first owner has no block for the line, there is no fallback to the next one.
    state.packages[0].index.source_map.spans.clear();
    EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange", args)), Json(nullptr));
}

// A mapped line holds the same text in the Markdown and in the generated file, so a column is
// carried over as the editor counts it, whichever of the two files can be read.
TEST(BridgeCommands, ColumnsOnNonAsciiLinesAreCarriedOverUnchanged) {
    // The accented letter takes two bytes in UTF-8 and one unit in UTF-16, so columns after it
    // differ: T is unit 9 but byte 10. A conversion between the two would show up as a shifted
    // column.
    const std::string code = "S = \"\xC3\xA9\"; T = 1\n";
    struct Case {
        const char* name;
        bool generated_on_disk;
        bool generated_open;
    };
    const Case cases[] = {
        {"generated file missing", false, false},
        {"generated file on disk", true, false},
        {"generated file open", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so the lib.py written by the "on disk" case cannot be
        // found by the one after it.
        qel::testing::TempDir dir;
        fs::path markdown = dir.write(".qel/source/lib.py.md", "# lib\n" + code);
        fs::path generated = dir.path() / "src" / "lib.py";
        if (c.generated_on_disk) {
            dir.write("src/lib.py", code);
        }
        WorkspaceState state;
        state.packages.push_back(package(dir.path(), {span(markdown, generated, 2, 2, 1, 1)}));
        std::string generated_uri = *rpc::path_to_uri(generated);
        std::string markdown_uri = *rpc::path_to_uri(markdown);
        // In this case the text is not on disk and can be had only from open_files, whose key is
        // the same URI that the commands are given.
        if (c.generated_open) {
            OpenFile open;
            open.path = generated;
            open.text = code;
            open.uri = generated_uri;
            state.open_files[open.uri] = open;
        }
        // Character 9 is "T" in UTF-16 and a byte inside the line in UTF-8; past the end too.
        for (std::uint32_t character : {9u, 40u}) {
            // The same character is expected from all three commands and in both directions.
            // Character 40 lies past the end of the line and must not be cut back to its length.
            EXPECT_EQ(result_of(run(state, "qel.remapGeneratedRange",
                                    Json::array({{{"uri", generated_uri},
                                                  {"range", range(0, character, 0, character)}}}))),
                      location(markdown_uri, range(1, character, 1, character)));
            EXPECT_EQ(
                result_of(run(
                    state, "qel.remapGeneratedLocations",
                    Json::array({{{"locations",
                                   Json::array({location(generated_uri,
                                                         range(0, character, 0, character))})}}}))),
                Json::array({location(markdown_uri, range(1, character, 1, character))}));
            EXPECT_EQ(result_of(run(state, "qel.resolveGeneratedPosition",
                                    Json::array({{{"markdown_uri", markdown_uri},
                                                  {"position", position(1, character)}}}))),
                      location(generated_uri, range(0, character, 0, character)));
        }
    }
}

// Entries are ordered by package root and then by id, whatever the order of the packages in the
// state or of the descriptors written.
TEST(BridgeCommands, ResolvedLanguagesAreSortedAndListedOncePerRoot) {
    qel::testing::TempDir dir;
    auto write_lang = [&](const std::string& pkg, const qel::testing::LangSpec& spec,
                          const std::string& vscode_id = "") {
        std::string text = qel::testing::descriptor_toml(spec);
        if (!vscode_id.empty()) {
            // 11 is the length of "[language]\n". Putting the header back with the key right after
            // it places vscode_id in that table; if the header were absent, find would return npos
            // and replace would throw.
            text.replace(text.find("[language]\n"), 11,
                         "[language]\nvscode_id = \"" + vscode_id + "\"\n");
        }
        dir.write(pkg + "/.qel/descriptors/languages/" + spec.id + ".toml", text);
    };
    // zig is written before python in the same package, yet python is expected first. It also
    // passes no fourth argument, and its primary_ext is expected to be "zig".
    write_lang("b", qel::testing::lang("zig", {".zig.md"}, {"ziglang"}));
    write_lang("b", qel::testing::lang("python", {".py.md"}, {"py"}, "py"), "python");
    write_lang("a", qel::testing::lang("rust", {".rs.md"}, {}, "rs"));

    WorkspaceState state;
    // Two packages at one root (b) list its languages once; roots are sorted as text.
    state.packages.push_back(package(dir.path() / "b", {}));
    state.packages.push_back(package(dir.path() / "a", {}));
    state.packages.push_back(package(dir.path() / "b", {}));

    // These arguments would not pass the count check of the remap commands; here they have no
    // effect on the answer.
    Json result = result_of(run(state, "qel.resolvedLanguages", Json::array({1, "ignored"})));
    std::string a = (dir.path() / "a").string();
    std::string b = (dir.path() / "b").string();
    // Fields without a value are still listed: rust has an empty list of aliases, and a language
    // without an editor id has null for vscode_id.
    Json expected = Json::array({Json{{"id", "rust"},
                                      {"aliases", Json::array()},
                                      {"match_suffixes", {".rs.md"}},
                                      {"primary_ext", "rs"},
                                      {"vscode_id", nullptr},
                                      {"package_root", a}},
                                 Json{{"id", "python"},
                                      {"aliases", {"py"}},
                                      {"match_suffixes", {".py.md"}},
                                      {"primary_ext", "py"},
                                      {"vscode_id", "python"},
                                      {"package_root", b}},
                                 Json{{"id", "zig"},
                                      {"aliases", {"ziglang"}},
                                      {"match_suffixes", {".zig.md"}},
                                      {"primary_ext", "zig"},
                                      {"vscode_id", nullptr},
                                      {"package_root", b}}});
    // Ordered JSON compares keys in order, so this also checks the key order of each entry.
    EXPECT_EQ(result, expected);

    // Without packages the answer is an empty list and not null, and leaving the arguments out is
    // accepted.
    EXPECT_EQ(result_of(run(WorkspaceState{}, "qel.resolvedLanguages", std::nullopt)),
              Json::array());
}

} // namespace
} // namespace qel::lsp
