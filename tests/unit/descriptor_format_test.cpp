/*
 * Pins how TOML text becomes a Descriptor: which keys are required, what optional ones default to,
 * and how rejections are worded and placed. parse_descriptor returns a result that holds either a
 * descriptor or an error with its place, plus the keys it did not recognise, which do not reject
 * the file. Tests of accepted input mostly go through parse_ok, while rejection tests alter the
 * shared minimal text or write out their own. The last test covers a separate route that recovers
 * an id and matching keys from text that was refused.
 */
#include "core/descriptor/descriptor_parse.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qel {
namespace {

// The smallest descriptor that parses: everything else is optional.
const std::string minimal = R"(
id = "py"
[language]
primary_ext = "py"
[files.source]
extension = "py"
[files.test]
extension = "py"
)";

// Parses text that must be accepted. The check is non-fatal, since a fatal gtest assertion cannot
// be used in a function that returns a value. On failure the parser's error is printed and an
// empty Descriptor is returned, so the caller never reads an empty optional.
Descriptor parse_ok(const std::string& text) {
    DescriptorParseResult result = parse_descriptor(text);
    EXPECT_TRUE(result) << result.error;
    return result.descriptor.value_or(Descriptor{});
}

TEST(DescriptorFormat, MinimalFileTakesEveryDefault) {
    Descriptor d = parse_ok(minimal);
    EXPECT_EQ(d.id, "py");
    EXPECT_EQ(d.language.primary_ext, "py");
    EXPECT_EQ(d.files.source.extension, "py");
    EXPECT_EQ(d.files.test.extension, "py");

    // Comparing whole records shows that a parsed descriptor and a default-built one agree on what
    // was left out. The literal checks after it fix what those defaults are, so changing one in
    // the type itself still shows up.
    Descriptor expected;
    expected.id = "py";
    expected.language.primary_ext = "py";
    expected.files.source.extension = "py";
    expected.files.test.extension = "py";
    EXPECT_EQ(d, expected);

    EXPECT_TRUE(d.aliases.empty());
    EXPECT_FALSE(d.language.vscode_id);
    EXPECT_FALSE(d.files.source.strip_lang_ext);
    EXPECT_EQ(d.files.test.prefix, "");
    EXPECT_TRUE(d.special_files.empty());
    EXPECT_EQ(d.imports.style, "");
    EXPECT_TRUE(d.syntax.code_block_merge_prefixes.empty());
    EXPECT_FALSE(d.scaffold.fence_lang);
    EXPECT_EQ(d.scaffold.source_body, "");
    // The four tools share the same defaults. Joining the flags with `||` makes one set flag
    // enough to fail: an absent table must not look like one the file gave.
    for (const ToolBehavior* tool :
         {&d.tooling.typecheck, &d.tooling.lint, &d.tooling.fix, &d.tooling.test}) {
        EXPECT_EQ(tool->input, "tempfile");
        EXPECT_EQ(tool->output, "none");
        EXPECT_FALSE(tool->append_file_arg);
        EXPECT_TRUE(tool->diagnostics.empty());
        EXPECT_FALSE(tool->input_explicit || tool->output_explicit ||
                     tool->append_file_arg_explicit || tool->diagnostics_explicit);
    }
    EXPECT_FALSE(d.quality_defaults.lint);
    EXPECT_TRUE(d.tool_profiles.test.empty());
}

// The optional keys get values that differ from their defaults, so one that is dropped or read
// into the wrong field shows up. The `[tooling]` tables are left to the next test.
TEST(DescriptorFormat, FullFileMapsEveryKey) {
    Descriptor d = parse_ok(R"(
id = "python"
aliases = ["py3", "python3"]
match_suffixes = ["py", "pyi"]

[language]
primary_ext = "py"
vscode_id = "python"
root_module_markdown_names = ["__init__", "main.md"]

[files.source]
strip_lang_ext = true
extension = "py"

[files.test]
prefix = "test_"
suffix = "_spec"
extension = "py"

[[special_files]]
match = "pkg/*.md"
kind = " source "
output = "pkg/__init__.py"
root = "Package"

[[special_files]]
match = "conf*"
kind = "test"
output = "conftest.py"

[imports]
style = "python"

[syntax]
top_level_keywords = ["def", "class"]
code_block_merge_prefixes = ["@"]
comment_prefixes = ["#"]
doc_comment_prefixes = ["#:"]
doc_string_delimiters = ['"""']

[[syntax.imports]]
starts_with = "import "

[[syntax.imports]]
starts_with = "from "
contains = [" import "]

[scaffold]
fence_lang = "python"
source_body = "pass\n"

[quality_defaults]
lint = "ruff"
test = "pytest"

[tool_profiles.lint.ruff]
command = "ruff check"
required = ["ruff"]
optional = ["--fix"]

[tool_profiles.test.pytest]
command = "pytest -q"
)");
    EXPECT_EQ(d.id, "python");
    EXPECT_EQ(d.aliases, (std::vector<std::string>{"py3", "python3"}));
    EXPECT_EQ(d.match_suffixes, (std::vector<std::string>{"py", "pyi"}));
    EXPECT_EQ(d.language.vscode_id, "python");
    EXPECT_EQ(d.language.root_module_markdown_names,
              (std::vector<std::string>{"__init__", "main.md"}));
    EXPECT_TRUE(d.files.source.strip_lang_ext);
    // The members are, in order, strip_lang_ext, prefix, suffix and extension. The first is not
    // given for this table, so it stays false.
    EXPECT_EQ(d.files.test, (FileRule{false, "test_", "_spec", "py"}));

    // Kept as written, in file order; their values are judged only when a rule is resolved.
    ASSERT_EQ(d.special_files.size(), 2u);
    EXPECT_EQ(d.special_files[0],
              (SpecialFileRule{"pkg/*.md", " source ", "pkg/__init__.py", std::string("Package")}));
    EXPECT_EQ(d.special_files[1], (SpecialFileRule{"conf*", "test", "conftest.py", std::nullopt}));

    EXPECT_EQ(d.imports.style, "python");
    ASSERT_EQ(d.syntax.imports.size(), 2u);
    EXPECT_EQ(d.syntax.imports[0], (LinePattern{"import ", {}}));
    EXPECT_EQ(d.syntax.imports[1], (LinePattern{"from ", {" import "}}));
    EXPECT_EQ(d.syntax.top_level_keywords, (std::vector<std::string>{"def", "class"}));
    EXPECT_EQ(d.syntax.code_block_merge_prefixes, (std::vector<std::string>{"@"}));
    EXPECT_EQ(d.syntax.comment_prefixes, (std::vector<std::string>{"#"}));
    EXPECT_EQ(d.syntax.doc_comment_prefixes, (std::vector<std::string>{"#:"}));
    // In the TOML text the three double quotes stand inside single quotes, where nothing needs
    // escaping.
    EXPECT_EQ(d.syntax.doc_string_delimiters, (std::vector<std::string>{"\"\"\""}));
    EXPECT_EQ(d.scaffold.fence_lang, "python");
    EXPECT_EQ(d.scaffold.source_body, "pass\n");
    EXPECT_EQ(d.quality_defaults.lint, "ruff");
    EXPECT_EQ(d.quality_defaults.test, "pytest");
    EXPECT_FALSE(d.quality_defaults.typecheck);

    ASSERT_EQ(d.tool_profiles.lint.count("ruff"), 1u);
    EXPECT_EQ(d.tool_profiles.lint.at("ruff"), (ToolProfile{"ruff check", {"ruff"}, {"--fix"}}));
    EXPECT_EQ(d.tool_profiles.test.at("pytest"), (ToolProfile{"pytest -q", {}, {}}));
    EXPECT_TRUE(d.tool_profiles.fix.empty());

    // Records are plain values: a copy is equal and independent.
    Descriptor copy = d;
    EXPECT_EQ(copy, d);
    // Changes a vector inside a map of the copy. Were that storage shared, the original would
    // change too and the two would still be equal.
    copy.tool_profiles.lint.at("ruff").required.push_back("x");
    EXPECT_NE(copy, d);
}

// For each tool key the record keeps a value and a flag saying whether the file gave it, which
// tells a written default apart from an absent key.
TEST(DescriptorFormat, ToolBehaviorRemembersWhichKeysWereGiven) {
    Descriptor d = parse_ok(minimal + R"(
[tooling.lint]
append_file_arg = false

[tooling.test]
input = "tempfile"
output = "stdout"
append_file_arg = true

[[tooling.test.diagnostics]]
pattern = "^(?P<path>[^:]+):(?P<line>\\d+): (?P<message>.*)$"
line_offset = -1

[[tooling.test.diagnostics]]
pattern = "x"
path_group = "file"
line_group = "row"
column_group = "col"
message_group = "text"
severity = "warning"
line_offset = 9223372036854775807
)");
    // Only lint is named under [tooling.lint]: the value given equals no default, yet the
    // rest of that tool stays at the defaults without being marked as given.
    EXPECT_EQ(d.tooling.lint.append_file_arg, false);
    EXPECT_TRUE(d.tooling.lint.append_file_arg_explicit);
    EXPECT_EQ(d.tooling.lint.input, "tempfile");
    EXPECT_FALSE(d.tooling.lint.input_explicit);
    EXPECT_FALSE(d.tooling.lint.output_explicit);
    EXPECT_FALSE(d.tooling.lint.diagnostics_explicit);

    // A value equal to the default still counts as given.
    EXPECT_EQ(d.tooling.test.input, "tempfile");
    EXPECT_TRUE(d.tooling.test.input_explicit);
    EXPECT_EQ(d.tooling.test.output, "stdout");
    EXPECT_TRUE(d.tooling.test.output_explicit);
    EXPECT_TRUE(d.tooling.test.diagnostics_explicit);

    EXPECT_EQ(d.tooling.typecheck, ToolBehavior{});
    EXPECT_EQ(d.tooling.fix, ToolBehavior{});

    ASSERT_EQ(d.tooling.test.diagnostics.size(), 2u);
    // This rule gives only `pattern` and `line_offset`, so its group names and severity are
    // defaults. `column_group` stays `column` although the pattern has no such group: the names
    // are not checked against the pattern here.
    const DiagnosticCaptureRule& first = d.tooling.test.diagnostics[0];
    EXPECT_EQ(first.path_group, "path");
    EXPECT_EQ(first.line_group, "line");
    EXPECT_EQ(first.column_group, "column");
    EXPECT_EQ(first.message_group, "message");
    EXPECT_EQ(first.severity, "error");
    EXPECT_EQ(first.line_offset, -1);
    // The offset is the largest signed 64-bit integer and must arrive exactly; a detour through a
    // double would round it.
    EXPECT_EQ(d.tooling.test.diagnostics[1],
              (DiagnosticCaptureRule{"x", "file", "row", "col", "text", "warning",
                                     9223372036854775807LL}));
}

// Presence, not content, sets the flag: `diagnostics = []` holds nothing yet differs from leaving
// the key out.
TEST(DescriptorFormat, EmptyDiagnosticsListIsStillGiven) {
    Descriptor d = parse_ok(minimal + "[tooling.fix]\ndiagnostics = []\n");
    EXPECT_TRUE(d.tooling.fix.diagnostics.empty());
    EXPECT_TRUE(d.tooling.fix.diagnostics_explicit);
}

// An empty raw record yields the plain defaults with no flag set. A raw field that holds a value
// is taken over and its flag is set.
TEST(DescriptorFormat, CompletingRawToolBehavior) {
    EXPECT_EQ(complete_tool_behavior(RawToolBehavior{}), ToolBehavior{});
    ToolBehavior full = complete_tool_behavior(RawToolBehavior{
        "stdin", "json", true, std::vector<DiagnosticCaptureRule>{DiagnosticCaptureRule{"p"}}});
    EXPECT_EQ(full.input, "stdin");
    EXPECT_EQ(full.output, "json");
    EXPECT_EQ(full.append_file_arg, true);
    EXPECT_EQ(full.diagnostics.size(), 1u);
    EXPECT_TRUE(full.input_explicit && full.output_explicit && full.append_file_arg_explicit &&
                full.diagnostics_explicit);
}

// Unknown names are passed over together with what they contain, so `tooling.other.input = 5` and
// the integer command under `tool_profiles.format` raise no type error. Known keys are checked for
// type and presence, not for sense: an empty id, a repeated suffix and the kind `neither` come
// through unchanged.
TEST(DescriptorFormat, UnknownKeysAndUncheckedValuesAreAccepted) {
    Descriptor d = parse_ok(R"(
id = ""
aliases = ["", " "]
match_suffixes = ["md", "md"]
homepage = "https://example.invalid"
[language]
primary_ext = "x"
name = "Ex"
[files]
note = 3
[files.source]
extension = "x"
mode = "fast"
[files.test]
extension = "x"
[[special_files]]
match = "*"
kind = "neither"
output = "o"
root = "elsewhere"
weight = 2
[syntax]
future = ["a"]
[tooling.lint]
colour = true
[tooling.other]
input = 5
[[tooling.lint.diagnostics]]
pattern = "p"
flags = "i"
[tool_profiles.format.black]
command = 3
[extra.deep.table]
x = 1
)");
    EXPECT_EQ(d.id, "");
    EXPECT_EQ(d.aliases, (std::vector<std::string>{"", " "}));
    EXPECT_EQ(d.match_suffixes, (std::vector<std::string>{"md", "md"}));
    EXPECT_EQ(d.special_files.at(0).kind, "neither");
    EXPECT_EQ(d.special_files.at(0).root, "elsewhere");
    EXPECT_FALSE(d.tooling.lint.input_explicit);
    EXPECT_EQ(d.tooling.lint.diagnostics.size(), 1u);
}

// One text that must be refused, with the complete error it has to produce. `name` only labels the
// failure output.
struct RejectCase {
    const char* name;
    std::string text;
    std::string error;
};

// The minimal descriptor without the given lines (each with its newline).
std::string minimal_without(std::initializer_list<std::string> lines) {
    std::string text = minimal;
    for (const std::string& line : lines) {
        // find() stops at the first match, and `extension = "py"` occurs twice in the minimal
        // text, so listing it once removes the one under `[files.source]`. The cases about a
        // missing extension write out their whole text instead.
        std::size_t at = text.find(line + "\n");
        EXPECT_NE(at, std::string::npos) << line;
        // The check above does not stop the function, so this guard keeps erase() from throwing on
        // npos.
        if (at != std::string::npos) {
            text.erase(at, line.size() + 1);
        }
    }
    return text;
}

// The minimal descriptor with `line` inserted right after the line `anchor`.
std::string minimal_with_after(const std::string& anchor, const std::string& line) {
    std::string text = minimal;
    std::size_t at = text.find(anchor + "\n");
    EXPECT_NE(at, std::string::npos) << anchor;
    // The extra 1 steps over the newline after the anchor. A line placed directly below a header
    // belongs to that table: `vscode_id = true` after `[language]` becomes `language.vscode_id`.
    return text.insert(at + anchor.size() + 1, line + "\n");
}

// The message names the field and the dotted path of the table that lacks it; a key missing at the
// top gets no `in` part. List entries count from 0: in the `special kind` case the first entry is
// complete, so the error points to `special_files[1]`. A profile name with a dot stays quoted,
// because `fix.a.b` would read as two levels.
TEST(DescriptorFormat, MissingRequiredKeysRejectTheFile) {
    const std::vector<RejectCase> cases = {
        {"id", minimal_without({"id = \"py\""}), "missing field `id`"},
        {"language", minimal_without({"[language]", "primary_ext = \"py\""}),
         "missing field `language`"},
        {"primary_ext", minimal_without({"primary_ext = \"py\""}),
         "missing field `primary_ext` in `language`"},
        {"files", "id = \"py\"\n[language]\nprimary_ext = \"py\"\n", "missing field `files`"},
        {"files.source",
         "id = \"py\"\n[language]\nprimary_ext = \"py\"\n[files.test]\nextension = "
         "\"py\"\n",
         "missing field `source` in `files`"},
        {"files.test",
         "id = \"py\"\n[language]\nprimary_ext = \"py\"\n[files.source]\nextension "
         "= \"py\"\n",
         "missing field `test` in `files`"},
        {"source extension",
         "id = \"py\"\n[language]\nprimary_ext = \"py\"\n[files.source]\n[files.test]\nextension = "
         "\"py\"\n",
         "missing field `extension` in `files.source`"},
        {"test extension",
         "id = \"py\"\n[language]\nprimary_ext = \"py\"\n[files.source]\nextension = "
         "\"py\"\n[files.test]\nprefix = \"t\"\n",
         "missing field `extension` in `files.test`"},
        {"special match", minimal + "[[special_files]]\nkind = \"source\"\noutput = \"o\"\n",
         "missing field `match` in `special_files[0]`"},
        {"special kind",
         minimal + "[[special_files]]\nmatch = \"a\"\nkind = \"test\"\noutput = \"o\"\n"
                   "[[special_files]]\nmatch = \"b\"\noutput = \"o\"\n",
         "missing field `kind` in `special_files[1]`"},
        {"special output", minimal + "[[special_files]]\nmatch = \"a\"\nkind = \"test\"\n",
         "missing field `output` in `special_files[0]`"},
        {"line pattern", minimal + "[[syntax.imports]]\ncontains = [\"x\"]\n",
         "missing field `starts_with` in `syntax.imports[0]`"},
        {"capture pattern", minimal + "[[tooling.typecheck.diagnostics]]\nseverity = \"error\"\n",
         "missing field `pattern` in `tooling.typecheck.diagnostics[0]`"},
        {"profile command", minimal + "[tool_profiles.lint.strict]\nrequired = []\n",
         "missing field `command` in `tool_profiles.lint.strict`"},
        {"quoted profile name", minimal + "[tool_profiles.fix.\"a.b\"]\n",
         "missing field `command` in `tool_profiles.fix.\"a.b\"`"},
    };
    for (const RejectCase& c : cases) {
        DescriptorParseResult result = parse_descriptor(c.text);
        EXPECT_FALSE(result.descriptor) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

// Types are strict: 1 is no boolean, 1.0 is no integer and a bare date is no string. The path goes
// down to the list item, so for `["py", 1.5]` item 0 passes and the error names
// `match_suffixes[1]`.
TEST(DescriptorFormat, WrongTypesRejectTheFile) {
    // Top-level keys go in front of the minimal text, because after its last header they would
    // belong to `files.test`; new tables can go at the end. The `id` case removes the good line
    // first, as a second `id` would be a TOML error and not a type error.
    const std::vector<RejectCase> cases = {
        {"id", "id = 3\n" + minimal_without({"id = \"py\""}),
         "invalid type for `id`: expected a string, found integer"},
        {"aliases not a list", "aliases = \"py\"\n" + minimal,
         "invalid type for `aliases`: expected an array, found string"},
        {"alias item", "match_suffixes = [\"py\", 1.5]\n" + minimal,
         "invalid type for `match_suffixes[1]`: expected a string, found float"},
        {"language not a table",
         "id = \"py\"\nlanguage = \"py\"\n[files.source]\nextension = "
         "\"py\"\n[files.test]\nextension = \"py\"\n",
         "invalid type for `language`: expected a table, found string"},
        {"vscode_id", minimal_with_after("[language]", "vscode_id = true"),
         "invalid type for `language.vscode_id`: expected a string, found boolean"},
        {"root module names", minimal_with_after("[language]", "root_module_markdown_names = 1"),
         "invalid type for `language.root_module_markdown_names`: expected an array, found "
         "integer"},
        {"prefix", minimal_with_after("[files.test]", "prefix = 0"),
         "invalid type for `files.test.prefix`: expected a string, found integer"},
        {"strip_lang_ext",
         "id = \"py\"\n[language]\nprimary_ext = \"py\"\n[files.source]\n"
         "extension = \"py\"\nstrip_lang_ext = \"yes\"\n[files.test]\n"
         "extension = \"py\"\n",
         "invalid type for `files.source.strip_lang_ext`: expected a boolean, found string"},
        {"special_files a table", minimal + "[special_files]\nmatch = \"a\"\n",
         "invalid type for `special_files`: expected an array, found table"},
        {"special_files item", "special_files = [\"a\"]\n" + minimal,
         "invalid type for `special_files[0]`: expected a table, found string"},
        {"root",
         minimal + "[[special_files]]\nmatch = \"a\"\nkind = \"test\"\noutput = "
                   "\"o\"\nroot = 1\n",
         "invalid type for `special_files[0].root`: expected a string, found integer"},
        {"imports.style", minimal + "[imports]\nstyle = [\"a\"]\n",
         "invalid type for `imports.style`: expected a string, found array"},
        {"merge prefixes", minimal + "[syntax]\ncode_block_merge_prefixes = [[\"@\"]]\n",
         "invalid type for `syntax.code_block_merge_prefixes[0]`: expected a string, found array"},
        {"scaffold body", minimal + "[scaffold]\nsource_body = 1979-05-27\n",
         "invalid type for `scaffold.source_body`: expected a string, found datetime"},
        {"tooling", "tooling = 1\n" + minimal,
         "invalid type for `tooling`: expected a table, found integer"},
        {"tool", minimal + "[tooling]\nlint = \"ruff\"\n",
         "invalid type for `tooling.lint`: expected a table, found string"},
        {"append_file_arg", minimal + "[tooling.fix]\nappend_file_arg = 1\n",
         "invalid type for `tooling.fix.append_file_arg`: expected a boolean, found integer"},
        {"line_offset",
         minimal + "[[tooling.lint.diagnostics]]\npattern = \"p\"\nline_offset = "
                   "1.0\n",
         "invalid type for `tooling.lint.diagnostics[0].line_offset`: expected an integer, found "
         "float"},
        {"quality", minimal + "[quality_defaults]\ntest = false\n",
         "invalid type for `quality_defaults.test`: expected a string, found boolean"},
        {"profile not a table", minimal + "[tool_profiles.lint]\nstrict = \"ruff\"\n",
         "invalid type for `tool_profiles.lint.strict`: expected a table, found string"},
        {"profile list", minimal + "[tool_profiles.lint.s]\ncommand = \"c\"\noptional = \"x\"\n",
         "invalid type for `tool_profiles.lint.s.optional`: expected an array, found string"},
    };
    for (const RejectCase& c : cases) {
        DescriptorParseResult result = parse_descriptor(c.text);
        EXPECT_FALSE(result.descriptor) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

// The four samples are a key defined twice (the added `id` and the one in the minimal text), an
// unclosed string, an unclosed table header and a byte that is not valid UTF-8. Only the word
// `line` is looked for, so the rest of the message may change freely.
TEST(DescriptorFormat, MalformedTomlReportsThePosition) {
    for (const std::string& text : {"id = \"again\"\n" + minimal, std::string("id = \"py\n"),
                                    minimal + "[language\n", std::string("\xff = 1\n")}) {
        DescriptorParseResult result = parse_descriptor(text);
        EXPECT_FALSE(result.descriptor) << text;
        EXPECT_NE(result.error.find("line"), std::string::npos) << result.error;
    }
}

TEST(DescriptorFormat, FirstProblemInFileOrderIsReported) {
    // Several faults at once: the message names the first key in descriptor order, and the
    // result carries nothing of the file.
    DescriptorParseResult result = parse_descriptor("aliases = 1\n[files.source]\n");
    EXPECT_FALSE(result.descriptor);
    // `aliases` has the wrong type on the first line and `language` is missing too, but `id` is
    // checked before both, wherever they stand in the text.
    EXPECT_EQ(result.error, "missing field `id`");
}

// Where the TOML reader places each problem, so the finding can stand on that line.
TEST(DescriptorFormat, ProblemsCarryTheirPlace) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        unsigned line;
        unsigned column;
    };
    const std::string head = "id = \"pl\"\n[language]\nprimary_ext = \"pm\"\n";
    const std::vector<Case> cases = {
        {"syntax error", head + "[files.source]\nextension = \"pm\n",
         "Error while parsing string: unescaped control characters other than TAB (U+0009) are "
         "explicitly prohibited at line 5, column 16",
         5, 16},
        {"wrong type at the value",
         head + "[files.source]\nextension = \"pm\"\nstrip_lang_ext =   \"no\"\n[files.test]\n"
                "extension = \"t\"\n",
         "invalid type for `files.source.strip_lang_ext`: expected a boolean, found string", 6, 20},
        {"missing table at its parent's header", head + "\n[files.source]\nextension = \"pm\"\n",
         "missing field `test` in `files`", 5, 1},
        {"missing key at its table's header",
         head + "[files.source]\n[files.test]\nextension = \"t\"\n",
         "missing field `extension` in `files.source`", 4, 1},
    };
    for (const Case& c : cases) {
        DescriptorParseResult result = parse_descriptor(c.text);
        EXPECT_FALSE(result.descriptor) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.error_at.line, c.line) << c.name;
        EXPECT_EQ(result.error_at.column, c.column) << c.name;
    }
    // A key missing from the root table concerns the whole file.
    DescriptorParseResult root = parse_descriptor("[language]\nprimary_ext = \"pm\"\n");
    EXPECT_EQ(root.error, "missing field `id`");
    EXPECT_FALSE(root.error_at.known());
}

TEST(DescriptorFormat, UnknownKeysAreListedWithTheirPlaceAndKeepTheFile) {
    DescriptorParseResult result = parse_descriptor(
        "id = \"pl\"\nname = \"Perl\"\n[language]\nprimary_ext = \"pm\"\n[files.source]\n"
        "extension = \"pm\"\n  strip_lang_exts = false\n[files.test]\nextension = \"t\"\n"
        "[[special_files]]\nmatch = \"a\"\nkind = \"source\"\noutput = \"o\"\nrooot = \"package\"\n"
        "[tool_profiles.lint.strict]\ncommand = \"perlcritic\"\n[extras]\nx = 1\n");
    ASSERT_TRUE(result.descriptor) << result.error;
    std::vector<std::string> found;
    for (const UnknownKey& key : result.unknown_keys) {
        // Flattens each entry to `name@line:column`, so a single list comparison checks names,
        // places and order together.
        found.push_back(key.name + "@" + std::to_string(key.at.line) + ":" +
                        std::to_string(key.at.column));
    }
    // Table by table in the order they were read; profile names are the user's own, not keys.
    EXPECT_EQ(found, (std::vector<std::string>{"extras@17:2", "name@2:1",
                                               "files.source.strip_lang_exts@7:3",
                                               "special_files[0].rooot@14:1"}));
}

// The recovered keys are the id first, then the aliases, then the match suffixes, with repeats
// dropped.
TEST(DescriptorFormat, RejectedDescriptorStillSaysWhatItClaims) {
    struct Case {
        const char* name;
        std::string text;
        std::string id;
        std::vector<std::string> keys;
    };
    // In the first case `pl` is both the id and the second suffix, so it appears once and the keys
    // are pl, perl, pm. In the second the last line is an unclosed header, so the keys have to be
    // found without a successful parse, past single quotes and a trailing comment. Where nothing
    // is found, both the id and the keys are empty.
    const std::vector<Case> cases = {
        {"parses but is incomplete",
         "id = \"pl\"\naliases = [\"perl\"]\nmatch_suffixes = [\n  \"pm\",\n  \"pl\",\n]\n"
         "[language]\nprimary_ext = \"pm\"\n",
         "pl",
         {"pl", "perl", "pm"}},
        {"does not parse",
         "id = 'pl'\nmatch_suffixes = [\"pm\", \"t\"] # more later\n[language\n",
         "pl",
         {"pl", "pm", "t"}},
        {"names nothing", "[[[\n", "", {}},
    };
    for (const Case& c : cases) {
        DescriptorClaim claim = salvage_descriptor_claim(c.text);
        EXPECT_EQ(claim.id, c.id) << c.name;
        EXPECT_EQ(claim.keys, c.keys) << c.name;
    }
}

} // namespace
} // namespace qel
