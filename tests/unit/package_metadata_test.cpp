/*
 * Checks how manifests in JSON, TOML, YAML and plain-text formats are reduced to one
 * PackageMetadata value: a name, a version and two dependency maps. The splitting, pattern and
 * value helpers are tested first on literals; the reader tests then mostly write a manifest into a
 * temporary directory, call a reader with a RunState, and compare both the returned optional and
 * the diagnostics left in that state. Failure has two shapes here: the JSON and TOML readers
 * return nothing and record one error, while an unreadable YAML or plain-text manifest returns
 * nothing and records none. Dispatch by reader name comes last, together with the generic reader
 * that works from the root path alone.
 */
#include "core/package/metadata_reader.hpp"
#include "core/package/metadata_values.hpp"
#include "core/package/package_metadata.hpp"
#include "core/package/structured_metadata.hpp"
#include "core/package/text_metadata.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qel {
namespace {

using Deps = std::map<std::string, std::string>;
namespace stdfs = std::filesystem;

// The one error a failing reader records, against the metadata file.
void expect_single_error(const RunState& run_state, const stdfs::path& path,
                         const std::string& message) {
    // The size check comes first because ASSERT_EQ returns on a mismatch, so the index below is
    // not reached with an empty list. That return leaves only this helper; the calling test
    // carries on.
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_EQ(run_state.diagnostics[0], Diagnostic::error(path, message));
}

// Serves messages that end in a parser's or system's own wording, which a test should not pin word
// for word. The fixed start, path, severity and absent line number are compared one by one, since
// a whole Diagnostic cannot be built without knowing the tail.
void expect_error_prefix(const RunState& run_state, const stdfs::path& path,
                         const std::string& prefix) {
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    const Diagnostic& d = run_state.diagnostics[0];
    EXPECT_EQ(d.path, path);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_FALSE(d.line.has_value());
    // Searching backwards from position 0 can match only at position 0, so a result of 0 means
    // "starts with". A prefix found later in the message gives npos and fails.
    EXPECT_EQ(d.message.rfind(prefix, 0), 0u) << d.message;
    EXPECT_GT(d.message.size(), prefix.size()) << "the reader's own explanation is missing";
}

// ---------------------------------------------------------------------------------------------
// Helpers

TEST(SplitDependencySpec, OperatorsAreTriedInListOrder) {
    // Expected results of cutting a requirement into name and version. The operator stays with the
    // version and blanks around both parts go: "requests >= 2.0" gives "requests" and ">=2.0".
    // With no operator the whole trimmed text is the name and the version is empty.
    struct Case {
        const char* spec;
        const char* name;
        const char* version;
    };
    // The operator's place in the list decides the cut, not its place in the text. In "d>1,<=5"
    // the ">" stands first, yet "<=" is tried earlier, so everything before "<=" becomes the name
    // "d>1,". Reordering the operator list changes these rows.
    const Case cases[] = {
        {"requests >= 2.0", "requests", ">=2.0"},
        {"flask", "flask", ""},
        {"  flask  ", "flask", ""},
        {"pkg<2,>=1", "pkg<2,", ">=1"}, // ">=" is tried before "<"
        {"numpy==1.26.0", "numpy", "==1.26.0"},
        {"attrs ~= 23.1", "attrs", "~=23.1"},
        {"six != 1.0", "six", "!=1.0"},
        {"a<=3", "a", "<=3"},
        {"b > 1", "b", ">1"},
        {"c<4", "c", "<4"},
        {"d>1,<=5", "d>1,", "<=5"}, // "<=" before ">"
        {"e==1,>=0", "e==1,", ">=0"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_dependency_spec(c.spec), (DependencySpec{c.name, c.version})) << c.spec;
    }
}

// The result is group 1 of the first pattern that yields one, with outer blanks removed. In the
// first check the text has no "project(", so the second pattern supplies "demo".
TEST(CaptureFirst, TriesPatternsInOrderAndTrimsGroupOne) {
    EXPECT_EQ(capture_first("set(PROJECT_NAME demo)",
                            {R"(project\(([^\s\)]+))", R"(set\(PROJECT_NAME\s+([^\s\)]+))"}),
              "demo");
    // The group itself captures " 1.2 " with both blanks, because the class excludes only "<"; the
    // trimming happens after the match.
    EXPECT_EQ(capture_first("<Version> 1.2 </Version>", {"<Version>([^<]+)</Version>"}), "1.2");
    EXPECT_EQ(capture_first("nothing here", {"x(y)"}), std::nullopt);
    // A match without group 1 does not count; the next pattern is tried.
    EXPECT_EQ(capture_first("b", {"(a)|b", "(b)"}), "b");
    // The pattern matches through its second branch, but group 1 took no part, so with no further
    // pattern to try the answer is nullopt rather than an empty string.
    EXPECT_EQ(capture_first("b", {"(a)|b"}), std::nullopt);
    // A broken pattern is skipped rather than failing the reader.
    EXPECT_EQ(capture_first("abc", {"(", "(b)"}), "b");
}

// Both uses of the class matter: \s+ has to accept U+00A0 for the pattern to match at all, and
// [^\s\)]+ has to reject U+2003, or the name would come out with the space and the "x" attached.
TEST(CaptureFirst, WhiteSpaceClassCoversUnicodeSpaces) {
    // U+00A0 separates, U+2003 ends the name, as the stored patterns intend.
    EXPECT_EQ(
        capture_first("set(PROJECT_NAME\u00A0demo\u2003x)", {R"(set\(PROJECT_NAME\s+([^\s\)]+))"}),
        "demo");
}

// The callback steers the walk: true asks for the next match, false ends it. After "b" the list
// holds two entries, the callback returns false, and "f(c)" is not visited.
TEST(ForEachCapture, VisitsEveryMatchAndStopsOnRequest) {
    std::vector<std::string> seen;
    for_each_capture("f(a) f(b) f(c)", R"(f\(([a-z])\))", [&](const auto& groups) {
        seen.emplace_back(*groups[0]);
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    // Empty matches move on instead of repeating forever.
    int count = 0;
    // The text has three characters in five UTF-8 bytes. An empty match is found before each
    // character and once at the end, which makes 4; stepping by bytes would land inside "é" and
    // count 6.
    for_each_capture("é-é", "(x?)", [&](const auto&) {
        ++count;
        return true;
    });
    EXPECT_EQ(count, 4);
}

// A JSON string is used as it stands, and an object gives its "version" when that is a string.
// Other values are written back as compact JSON, so no entry is lost for having an unusual shape.
TEST(DependencyValues, JsonEntries) {
    auto version_of = [](const char* text) {
        json::ParseResult parsed = json::parse(text);
        // ASSERT_TRUE expands to a plain return and would not compile in a lambda that returns a
        // value, so EXPECT_TRUE is used. The texts passed in must be valid JSON, because the next
        // line dereferences the parsed value.
        EXPECT_TRUE(parsed) << parsed.error;
        return json_dependency_version(*parsed.value);
    };
    // The outer quotes and parentheses belong to the C++ raw string; the JSON text is "^1.2"
    // including its quotes, which the result no longer has.
    EXPECT_EQ(version_of(R"("^1.2")"), "^1.2");
    EXPECT_EQ(version_of(R"("")"), "");
    EXPECT_EQ(version_of(R"({"version": "1.0", "optional": true})"), "1.0");
    EXPECT_EQ(version_of(R"({"git": "url"})"), R"({"git":"url"})");
    // A numeric "version" does not count as one, so the whole object is written out instead of the
    // bare 2.
    EXPECT_EQ(version_of(R"({"version": 2})"), R"({"version":2})");
    EXPECT_EQ(version_of("3"), "3");
    EXPECT_EQ(version_of("[1, true, null]"), "[1,true,null]");
}

// Follows the same rule as the JSON entries, but the fallback is written in TOML's inline form,
// with blanks inside the braces and around the equals sign.
TEST(DependencyValues, TomlEntries) {
    toml::ParseResult parsed = toml::parse(R"(
a = "1.0"
x = { version = "1", features = ["a"] }
y = { path = "../y" }
z = { version = 2 }
n = 3
)");
    ASSERT_TRUE(parsed) << parsed.error;
    auto version_of = [&](const char* key) {
        // The result of find is dereferenced unchecked, so a key passed here has to exist in the
        // document above.
        return toml_dependency_version(*toml::find(*parsed.root, key));
    };
    EXPECT_EQ(version_of("a"), "1.0");
    EXPECT_EQ(version_of("x"), "1");
    EXPECT_EQ(version_of("y"), R"({ path = "../y" })");
    // The version is an integer, not a string, so the table is kept whole, as happens with the
    // path-only table before it.
    EXPECT_EQ(version_of("z"), "{ version = 2 }");
    EXPECT_EQ(version_of("n"), "3");
}

// Scalars give their text without quotes or tag, so "!custom ^3.0" becomes "^3.0", and an entry
// with no value gives "null". Mappings are written back as block YAML.
TEST(DependencyValues, YamlEntries) {
    yaml::ParseResult parsed = yaml::parse_single_document(R"(
plain: ^1.1.0
quoted: "2"
tagged: !custom ^3.0
number: 1.5
flag: true
empty:
sdk:
  sdk: flutter
git:
  git:
    url: https://example.com/x.git
    ref: main
)");
    ASSERT_TRUE(parsed) << parsed.error;
    auto version_of = [&](const char* key) {
        return yaml_dependency_version(*parsed.document->get(key));
    };
    EXPECT_EQ(version_of("plain"), "^1.1.0");
    EXPECT_EQ(version_of("quoted"), "2");
    EXPECT_EQ(version_of("tagged"), "^3.0");
    EXPECT_EQ(version_of("number"), "1.5");
    EXPECT_EQ(version_of("flag"), "true");
    EXPECT_EQ(version_of("empty"), "null");
    EXPECT_EQ(version_of("sdk"), "sdk: flutter");
    // The nested mapping is written starting at column zero, whatever its depth in the source,
    // with two blanks per level and no newline at the end. Comparisons of the stored version
    // depend on that exact layout.
    EXPECT_EQ(version_of("git"), "git:\n  url: https://example.com/x.git\n  ref: main");
}

// The name is the last component of the directory holding the file, with "." components ignored.
// Where that gives no usable name, the fixed default takes its place: no directory at all, the
// file system root, or a directory path ending in "..", which is not resolved to "ws".
TEST(FallbackPackageName, NamesTheDirectoryHoldingTheFile) {
    EXPECT_EQ(fallback_package_name("/ws/my-app/pubspec.yaml"), "my-app");
    EXPECT_EQ(fallback_package_name("/ws/my-app/./pubspec.yaml"), "my-app");
    EXPECT_EQ(fallback_package_name("pubspec.yaml"), "qel-package");
    EXPECT_EQ(fallback_package_name("/pubspec.yaml"), "qel-package");
    EXPECT_EQ(fallback_package_name("/ws/a/../pubspec.yaml"), "qel-package");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this directory name cannot serve as text
    // and the default is used.
    EXPECT_EQ(fallback_package_name(stdfs::path("/ws/\xff\xfe/pubspec.yaml")), "qel-package");
    // This variant is given the directory itself, not a file inside it, so nothing is stripped
    // from the end except a trailing slash or "/.".
    EXPECT_EQ(directory_package_name("/ws/pkg/"), "pkg");
    EXPECT_EQ(directory_package_name("/ws/pkg/."), "pkg");
    EXPECT_EQ(directory_package_name("."), "qel-package");
}

// ---------------------------------------------------------------------------------------------
// JSON reader

TEST(NodeMetadata, ReadsNameVersionAndBothDependencyMaps) {
    testing::TempDir dir;
    stdfs::path path = dir.write("web/package.json", R"({
  "name": "@acme/web",
  "version": "2.3.0",
  "private": true,
  "scripts": { "build": "vite build" },
  "dependencies": {
    "react": "^18.2.0",
    "local-lib": { "version": "1.0", "optional": true },
    "from-git": { "git": "url" }
  },
  "devDependencies": { "vitest": "^1.0.0" }
})");
    RunState run_state;
    std::optional<PackageMetadata> metadata = read_node_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    // Success has to be silent too: unused keys such as "private" and "scripts" leave no
    // diagnostic.
    EXPECT_TRUE(run_state.diagnostics.empty());
    // The maps are ordered by key, so the order of entries in the file plays no part in the
    // comparison. The three dependencies cover the three shapes: plain string, object with a
    // version, and object without one.
    EXPECT_EQ(*metadata, (PackageMetadata{"@acme/web", "2.3.0",
                                          Deps{{"from-git", R"({"git":"url"})"},
                                               {"local-lib", "1.0"},
                                               {"react", "^18.2.0"}},
                                          Deps{{"vitest", "^1.0.0"}}}));
}

// A wrong type under a dependency key is treated like a missing key. Name and version are enough
// for success, so an array and a string both leave an empty map.
TEST(NodeMetadata, DependenciesThatAreNotObjectsGiveEmptyMaps) {
    testing::TempDir dir;
    stdfs::path path =
        dir.write("p/package.json", R"({"name": "p", "version": "1.0.0", "dependencies": ["a"],
                              "devDependencies": "b"})");
    RunState run_state;
    std::optional<PackageMetadata> metadata = read_node_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->dependencies.empty());
    EXPECT_TRUE(metadata->dev_dependencies.empty());
}

TEST(NodeMetadata, ReportsEachFailureAgainstTheFile) {
    struct Case {
        const char* text;
        const char* message; // exact, or a prefix when `prefix_only`
        bool prefix_only;
    };
    // The first three texts are valid JSON that lacks a string name or version, the third because
    // its root is an array. The last three are not valid JSON: a trailing comma, an empty file,
    // and text after the closing brace.
    const Case cases[] = {
        {R"({"name": "p", "version": 2})", "package metadata requires name and version", false},
        {R"({"version": "1.0.0"})", "package metadata requires name and version", false},
        {R"(["name", "version"])", "package metadata requires name and version", false},
        {R"({"name": "p", "version": "1.0.0",})", "failed to parse package.json: ", true},
        {"", "failed to parse package.json: ", true},
        {R"({"name": "p", "version": "1"} trailing)", "failed to parse package.json: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        stdfs::path path = dir.write("package.json", c.text);
        // A fresh state for each case is required, because both helpers demand exactly one
        // diagnostic and would fail on errors carried over from an earlier case.
        RunState run_state;
        EXPECT_FALSE(read_node_metadata(path, run_state));
        if (c.prefix_only) {
            expect_error_prefix(run_state, path, c.message);
        } else {
            expect_single_error(run_state, path, c.message);
        }
    }
}

// The full message is compared, including the system's wording and number for a missing file, so
// the way this text is put together is part of what the test holds fixed.
TEST(NodeMetadata, MissingFileIsAReadFailure) {
    testing::TempDir dir;
    stdfs::path path = dir.path() / "package.json";
    RunState run_state;
    EXPECT_FALSE(read_node_metadata(path, run_state));
    expect_single_error(run_state, path,
                        "failed to read package metadata: No such file or directory (os error 2)");
}

// All 100,000 brackets are closed, so the text is well formed and only its depth can make it fail.
// A parser that recursed for each level without a limit could exhaust the stack here.
TEST(NodeMetadata, DeepNestingIsAParseFailureNotACrash) {
    testing::TempDir dir;
    stdfs::path path =
        dir.write("package.json", R"({"name": "p", "version": "1", "x": )" +
                                      std::string(100000, '[') + std::string(100000, ']') + "}");
    RunState run_state;
    EXPECT_FALSE(read_node_metadata(path, run_state));
    expect_error_prefix(run_state, path, "failed to parse package.json: ");
}

// ---------------------------------------------------------------------------------------------
// TOML readers

TEST(TomlMetadata, ReadsTheNameTableAndTopLevelDependencyTables) {
    testing::TempDir dir;
    stdfs::path path = dir.write("crate/Cargo.toml", R"([package]
name = "qel-demo"
version = "0.4.1"
edition = "2021"

[package.metadata.dependencies]
ignored = "9"

[dependencies]
serde = "1.0"
x = { version = "1", features = ["a"] }
y = { path = "../y" }

[dev-dependencies]
proptest = "1.4"
)");
    RunState run_state;
    // The path argument says where name and version are found; dependencies are read from the
    // top-level tables whatever the path. That is why "ignored", under
    // [package.metadata.dependencies], must not appear in the result.
    std::optional<PackageMetadata> metadata = read_toml_metadata(path, {"package"}, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(run_state.diagnostics.empty());
    EXPECT_EQ(*metadata,
              (PackageMetadata{"qel-demo", "0.4.1",
                               Deps{{"serde", "1.0"}, {"x", "1"}, {"y", R"({ path = "../y" })"}},
                               Deps{{"proptest", "1.4"}}}));
}

TEST(TomlMetadata, ReportsFailures) {
    struct Case {
        const char* text;
        std::vector<std::string> table_path;
        const char* message;
        bool prefix_only;
    };
    // The first four documents parse but give no usable name and version: version absent, version
    // an integer, "package" a string instead of a table, and a table path that does not exist. The
    // message shows the requested path joined with dots, so {"tool", "poetry"} appears as
    // [tool.poetry].
    const Case cases[] = {
        {"[package]\nname = \"x\"\n",
         {"package"},
         "package metadata requires [package] name and version",
         false},
        {"[package]\nname = \"x\"\nversion = 1\n",
         {"package"},
         "package metadata requires [package] name and version",
         false},
        {"package = \"x\"\n",
         {"package"},
         "package metadata requires [package] name and version",
         false},
        {"name = \"x\"\nversion = \"1\"\n",
         {"tool", "poetry"},
         "package metadata requires [tool.poetry] name and version",
         false},
        {"[package\nname = \"x\"\n", {"package"}, "failed to parse TOML package metadata: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        stdfs::path path = dir.write("Cargo.toml", c.text);
        RunState run_state;
        EXPECT_FALSE(read_toml_metadata(path, c.table_path, run_state));
        if (c.prefix_only) {
            expect_error_prefix(run_state, path, c.message);
        } else {
            expect_single_error(run_state, path, c.message);
        }
    }
}

// Each element of the path goes one table deeper: "tool" first, then "poetry" inside it, where
// both strings are found.
TEST(TomlMetadata, WalksANestedTablePath) {
    testing::TempDir dir;
    stdfs::path path =
        dir.write("p/pyproject.toml", "[tool.poetry]\nname = \"svc\"\nversion = \"3.0\"\n");
    RunState run_state;
    std::optional<PackageMetadata> metadata =
        read_toml_metadata(path, {"tool", "poetry"}, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->name, "svc");
    EXPECT_EQ(metadata->version, "3.0");
}

// Requirements are arrays of strings here, each split by the same rule as in the helper test, so
// "pytest~=8.0" becomes "pytest" with "~=8.0". The integer 3 is skipped without a diagnostic. Of
// the optional groups only "dev" feeds the development map; "docs" and the build requirements are
// left out.
TEST(PythonMetadata, SplitsRequirementStrings) {
    testing::TempDir dir;
    stdfs::path path = dir.write("svc/pyproject.toml", R"([build-system]
requires = ["hatchling"]

[project]
name = "svc"
version = "0.2.0"
dependencies = [
  "requests >= 2.0",
  "flask",
  "pkg<2,>=1",
  3,
]

[project.optional-dependencies]
dev = ["pytest~=8.0", "ruff"]
docs = ["mkdocs"]
)");
    RunState run_state;
    std::optional<PackageMetadata> metadata = read_python_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(run_state.diagnostics.empty());
    EXPECT_EQ(*metadata,
              (PackageMetadata{"svc", "0.2.0",
                               Deps{{"flask", ""}, {"pkg<2,", ">=1"}, {"requests", ">=2.0"}},
                               Deps{{"pytest", "~=8.0"}, {"ruff", ""}}}));
}

TEST(PythonMetadata, ReportsFailures) {
    struct Case {
        const char* text;
        const char* message;
        bool prefix_only;
    };
    // Only [project] counts, so a complete [tool.poetry] table does not help, and a version merely
    // listed under "dynamic" is as good as absent.
    const Case cases[] = {
        {"[tool.poetry]\nname = \"x\"\nversion = \"1\"\n",
         "package metadata requires [project] name and version", false},
        {"[project]\nname = \"x\"\ndynamic = [\"version\"]\n",
         "package metadata requires [project] name and version", false},
        {"[project\n", "failed to parse pyproject.toml: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        stdfs::path path = dir.write("pyproject.toml", c.text);
        RunState run_state;
        EXPECT_FALSE(read_python_metadata(path, run_state));
        if (c.prefix_only) {
            expect_error_prefix(run_state, path, c.message);
        } else {
            expect_single_error(run_state, path, c.message);
        }
    }
}

// Only the start of the message is held fixed here; the system's explanation may follow in any
// wording but must not be empty.
TEST(PythonMetadata, MissingFileIsAReadFailure) {
    testing::TempDir dir;
    RunState run_state;
    EXPECT_FALSE(read_python_metadata(dir.path() / "pyproject.toml", run_state));
    expect_error_prefix(run_state, dir.path() / "pyproject.toml",
                        "failed to read package metadata: ");
}

// ---------------------------------------------------------------------------------------------
// YAML reader

TEST(PubspecMetadata, ReadsARealPubspec) {
    testing::TempDir dir;
    stdfs::path path = dir.write("app/pubspec.yaml", R"(name: weather_app
description: A sample app.
version: 1.2.3+4
publish_to: none

environment:
  sdk: ">=3.0.0 <4.0.0"

dependencies:
  flutter:
    sdk: flutter
  http: ^1.1.0
  intl: "0.18.1"
  1: skipped

dev_dependencies:
  flutter_test:
    sdk: flutter
  lints: ^3.0.0
)");
    RunState run_state;
    // The dependency key 1 is an integer, not a string, so its entry is dropped without a
    // diagnostic. The build suffix in "1.2.3+4" stays part of the version.
    std::optional<PackageMetadata> metadata = read_pubspec_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(run_state.diagnostics.empty());
    EXPECT_EQ(
        *metadata,
        (PackageMetadata{"weather_app", "1.2.3+4",
                         Deps{{"flutter", "sdk: flutter"}, {"http", "^1.1.0"}, {"intl", "0.18.1"}},
                         Deps{{"flutter_test", "sdk: flutter"}, {"lints", "^3.0.0"}}}));
}

// Unlike the JSON and TOML readers, this one succeeds without a name or version: the name comes
// from the directory and the version becomes "0.1.0".
TEST(PubspecMetadata, MissingOrNonStringNameAndVersionTakeDefaults) {
    struct Case {
        const char* text;
        const char* name;
        const char* version;
    };
    // Quoting decides the type: an unquoted 1.0 is a number and gives way to the default, while
    // '1.0' is kept. A root that is a list, or the empty document after "---", has no keys to
    // read, so both defaults apply.
    const Case cases[] = {
        {"name: tool\n", "tool", "0.1.0"},
        {"version: 2.0.0\n", "my-dir", "2.0.0"},
        {"name: 123\nversion: 1.0\n", "my-dir", "0.1.0"}, // a number is not a string
        {"name: \"123\"\nversion: '1.0'\n", "123", "1.0"},
        {"- a\n- b\n", "my-dir", "0.1.0"},
        {"---\n", "my-dir", "0.1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        stdfs::path path = dir.write("my-dir/pubspec.yaml", c.text);
        RunState run_state;
        std::optional<PackageMetadata> metadata = read_pubspec_metadata(path, run_state);
        ASSERT_TRUE(metadata);
        EXPECT_TRUE(run_state.diagnostics.empty());
        EXPECT_EQ(metadata->name, c.name);
        EXPECT_EQ(metadata->version, c.version);
    }
}

TEST(PubspecMetadata, ReportsParseFailures) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The reader wants exactly one document. An empty file or one with only a comment holds none
    // and is an error, whereas a bare "---" in the test above does open a document and is
    // accepted.
    const Case cases[] = {
        {"name: a\n---\nname: b\n",
         "failed to parse pubspec.yaml: 2 YAML documents where one is expected"},
        {"", "failed to parse pubspec.yaml: no YAML document"},
        {"# only a comment\n", "failed to parse pubspec.yaml: no YAML document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::TempDir dir;
        stdfs::path path = dir.write("pubspec.yaml", c.text);
        RunState run_state;
        EXPECT_FALSE(read_pubspec_metadata(path, run_state));
        expect_single_error(run_state, path, c.message);
    }

    // The list is never closed, so the explanation comes from the YAML parser and only the start
    // of the message is compared.
    testing::TempDir dir;
    stdfs::path path = dir.write("pubspec.yaml", "dependencies: [a\n");
    RunState run_state;
    EXPECT_FALSE(read_pubspec_metadata(path, run_state));
    expect_error_prefix(run_state, path, "failed to parse pubspec.yaml: ");
}

// A missing file is not reported, in contrast to the JSON and TOML readers. A caller that needs to
// tell the user about it cannot rely on the diagnostics.
TEST(PubspecMetadata, UnreadableFileGivesNoneWithoutDiagnostic) {
    testing::TempDir dir;
    RunState run_state;
    EXPECT_FALSE(read_pubspec_metadata(dir.path() / "pubspec.yaml", run_state));
    EXPECT_TRUE(run_state.diagnostics.empty());
}

// The brackets balance, so depth alone must cause the failure, and it has to arrive as an ordinary
// parse error.
TEST(PubspecMetadata, DeepNestingIsAParseFailureNotACrash) {
    testing::TempDir dir;
    stdfs::path path = dir.write("pubspec.yaml", "dependencies: " + std::string(100000, '[') +
                                                     std::string(100000, ']') + "\n");
    RunState run_state;
    EXPECT_FALSE(read_pubspec_metadata(path, run_state));
    expect_error_prefix(run_state, path, "failed to parse pubspec.yaml: ");
}

// An alias stands for the anchored value, whether mapping or scalar, and one anchor may be used
// more than once. The resolved value then goes through the usual rule, so "c" becomes the plain
// string "^2.0.0".
TEST(PubspecMetadata, AnchorsAreFollowed) {
    testing::TempDir dir;
    stdfs::path path = dir.write("mono/pubspec.yaml", R"(name: mono
x-shared: &mono
  git:
    url: https://example.com/mono.git
x-version: &v ^2.0.0
dependencies:
  a: *mono
  b: *mono
  c: *v
)");
    RunState run_state;
    std::optional<PackageMetadata> metadata = read_pubspec_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->dependencies, (Deps{{"a", "git:\n  url: https://example.com/mono.git"},
                                            {"b", "git:\n  url: https://example.com/mono.git"},
                                            {"c", "^2.0.0"}}));
}

TEST(PubspecMetadata, AliasesCannotMultiplyTheResult) {
    // One 200 KB string named by thousands of dependencies: each version a copy, they would
    // come to gigabytes from a file of a quarter megabyte.
    std::string text = "big: &big " + std::string(200000, 'x') + "\ndependencies:\n";
    // Expanded, 5,000 aliases of 200,000 bytes come to 1,000,000,000 bytes, while each alias line
    // adds at most 14 bytes to the file. The missing name is no error for this reader, so only the
    // expansion limit can explain the failure.
    for (int i = 0; i < 5000; ++i) {
        text += "  d" + std::to_string(i) + ": *big\n";
    }
    testing::TempDir dir;
    stdfs::path path = dir.write("pubspec.yaml", text);
    RunState run_state;
    EXPECT_FALSE(read_pubspec_metadata(path, run_state));
    expect_single_error(run_state, path,
                        "failed to parse pubspec.yaml: aliases expand the document too much");
}

// ---------------------------------------------------------------------------------------------
// Regular-expression readers

TEST(TextMetadata, ZigMesonCmakeConanDotnet) {
    // One table serves all five text readers through the dispatch function. Where a pattern finds
    // no name the expected value is "pkg", the directory each file is written into, and a version
    // not found becomes "0.1.0".
    struct Case {
        const char* reader;
        const char* file;
        std::string text;
        PackageMetadata expected;
    };
    // The Zig name has to be a quoted string, so ".zigpkg" falls back to the directory. For CMake
    // the version in cmake_minimum_required must not be taken for the package's: 2.8 is passed
    // over for the default and 3.5 for the target property 2.0.1. A package found twice, like fmt,
    // gives one entry, and the version asked of Boost is not stored.
    const Case cases[] = {
        {"zig-zon",
         "build.zig.zon",
         R"(.{
    .name = "zigpkg",
    .version = "0.3.0",
    .dependencies = .{ .known = .{ .url = "https://x", .hash = "1220" } },
})",
         {"zigpkg", "0.3.0", {}, {}}},
        {"zig-zon", "build.zig.zon", ".{ .name = .zigpkg }\n", {"pkg", "0.1.0", {}, {}}},
        {"meson-text",
         "meson.build",
         "project('mesonpkg', 'c',\n  version : '1.5.0',\n  license : 'MIT')\n",
         {"mesonpkg", "1.5.0", {}, {}}},
        {"meson-text", "meson.build", "executable('x', 'x.c')\n", {"pkg", "0.1.0", {}, {}}},
        {"cmake-text",
         "CMakeLists.txt",
         R"(cmake_minimum_required(VERSION 3.20)
project(cmakepkg VERSION 1.4.0 LANGUAGES CXX)
find_package(fmt REQUIRED)
find_package(Boost 1.80 COMPONENTS system)
find_package(fmt CONFIG)
add_library(cmakepkg src/lib.cpp)
)",
         {"cmakepkg", "1.4.0", {{"Boost", ""}, {"fmt", ""}}, {}}},
        {"cmake-text",
         "CMakeLists.txt",
         "CMAKE_MINIMUM_REQUIRED(VERSION 2.8)\nset(PROJECT_NAME legacy)\n",
         {"legacy", "0.1.0", {}, {}}},
        {"cmake-text",
         "CMakeLists.txt",
         "cmake_minimum_required(VERSION 3.5)\nproject(lib)\n"
         "set_target_properties(lib PROPERTIES VERSION 2.0.1 SOVERSION 2)\n",
         {"lib", "2.0.1", {}, {}}},
        {"conan-text",
         "conanfile.txt",
         "[requires]\nzlib/1.2.13\r\nboost/1.83.0@\n a/b/c \n\n[generators]\nCMakeDeps\n"
         "# see docs/conan\n",
         {"pkg",
          "0.1.0",
          {{"zlib", "1.2.13"}, {"boost", "1.83.0@"}, {"a", "b/c"}, {"# see docs", "conan"}},
          {}}},
        {"dotnet-xml",
         "Lib.csproj",
         R"(<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net8.0</TargetFramework>
    <PackageId>Contoso.Pkg</PackageId>
    <AssemblyName>Contoso.Lib</AssemblyName>
    <Version>2.1.0</Version>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Newtonsoft.Json" Version="13.0.3" />
    <PackageReference Include="Serilog" Version=" 3.1.1 "></PackageReference>
    <PackageReference Version="1.0" Include="Reversed" />
  </ItemGroup>
</Project>
)",
         {"Contoso.Lib", "2.1.0", {{"Newtonsoft.Json", "13.0.3"}, {"Serilog", "3.1.1"}}, {}}},
        {"dotnet-xml",
         "Lib.csproj",
         "<Project><PackageId>Only.Id</PackageId></Project>",
         {"Only.Id", "0.1.0", {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + ": " + c.text);
        testing::TempDir dir;
        // The fixed directory name "pkg" is what the fallback rows expect; changing it here means
        // changing them as well.
        stdfs::path path = dir.write(stdfs::path("pkg") / c.file, c.text);
        RunState run_state;
        std::optional<PackageMetadata> metadata =
            read_metadata_with_reader(c.reader, dir.path() / "pkg", path, run_state);
        ASSERT_TRUE(metadata);
        // Conan references are cut at the first slash, so "a/b/c" gives "a" with "b/c", and the
        // carriage return after zlib's version is dropped. In the project file AssemblyName wins
        // over PackageId although it comes later, which leaves PackageId as the second choice, and
        // blanks inside a Version attribute are trimmed.
        EXPECT_EQ(*metadata, c.expected);
        EXPECT_TRUE(run_state.diagnostics.empty());
    }
}

// An unreadable file returns nothing instead of the fallback name and version, so callers can tell
// "could not read" from "read, but nothing found".
TEST(TextMetadata, UnreadableFilesGiveNoneWithoutDiagnostic) {
    testing::TempDir dir;
    for (const char* reader : {"zig-zon", "cmake-text", "meson-text", "conan-text", "dotnet-xml"}) {
        SCOPED_TRACE(reader);
        RunState run_state;
        EXPECT_FALSE(
            read_metadata_with_reader(reader, dir.path(), dir.path() / "missing", run_state));
        EXPECT_TRUE(run_state.diagnostics.empty());
    }
    // Text that is not UTF-8 cannot be read either.
    stdfs::path bad = dir.write("CMakeLists.txt", "project(\xff\xfe)\n");
    RunState run_state;
    EXPECT_FALSE(read_cmake_metadata(bad, run_state));
}

TEST(TextMetadata, HugeCmakeFileIsReadInOnePass) {
    std::string text = "cmake_minimum_required(VERSION 3.20)\nproject(big VERSION 9.9)\n";
    // A line takes at most 21 bytes: 16 up to "Dep", three digits, the parenthesis and the
    // newline. Reserving 24 for each of the million lines avoids regrowing the string while it is
    // built.
    text.reserve(text.size() + 1000000 * 24);
    for (int i = 0; i < 1000000; ++i) {
        // The remainder limits the names to Dep0 to Dep999, so a million matches fold into 1,000
        // map entries. Work that grew with the square of the match count would show up as a very
        // long run.
        text += "find_package(Dep" + std::to_string(i % 1000) + ")\n";
    }
    testing::TempDir dir;
    stdfs::path path = dir.write("big/CMakeLists.txt", text);
    RunState run_state;
    std::optional<PackageMetadata> metadata = read_cmake_metadata(path, run_state);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->name, "big");
    EXPECT_EQ(metadata->version, "9.9");
    EXPECT_EQ(metadata->dependencies.size(), 1000u);
}

// ---------------------------------------------------------------------------------------------
// Bundler and generic readers, dispatch

const char* const gemspec = R"(Gem::Specification.new do |spec|
  spec.name          = "rubygem"
  spec.version       = '0.4.2'
  spec.add_dependency "rack", "~> 3.0"
end
)";

// A path to a gemspec is read directly, while a Gemfile leads to a search of the root, and both
// must give the same result. The gemspec's add_dependency line is not collected, hence the empty
// maps.
TEST(BundlerMetadata, ReadsTheGemspecNamedOrFoundInTheRoot) {
    testing::TempDir dir;
    stdfs::path root = dir.mkdir("gem");
    stdfs::path gemfile = dir.write("gem/Gemfile", "source 'https://rubygems.org'\ngemspec\n");
    stdfs::path spec = dir.write("gem/rubygem.gemspec", gemspec);
    const PackageMetadata expected{"rubygem", "0.4.2", {}, {}};

    RunState run_state;
    // Comparing the optional with a plain value is false when the optional is empty, so this
    // checks success and content together.
    EXPECT_EQ(read_bundler_metadata(root, spec, run_state), expected);
    EXPECT_EQ(read_bundler_metadata(root, gemfile, run_state), expected);
    EXPECT_TRUE(run_state.diagnostics.empty());
}

TEST(BundlerMetadata, SkipsUnreadableGemspecsAndFallsBackToTheRoot) {
    testing::TempDir dir;
    stdfs::path root = dir.mkdir("app");
    stdfs::path gemfile = dir.write("app/Gemfile", "source 'https://rubygems.org'\n");
    dir.mkdir("app/dir.gemspec");                // a directory cannot be read
    dir.write("app/.gemspec", gemspec);          // no extension, only a hidden name
    dir.write("app/notes.gemspec.txt", gemspec); // wrong extension
    // One state is shared by all the calls in this test, so the final check shows that none of
    // them recorded anything, not even for the directory that could not be read.
    RunState run_state;
    EXPECT_EQ(read_bundler_metadata(root, gemfile, run_state),
              (PackageMetadata{"app", "0.1.0", {}, {}}));

    // The Gemfile call gave the root's name "app" until now; with a readable gemspec in place the
    // same call gives "real". That file sets no version, so the default is used for it alone.
    dir.write("app/real.gemspec", "Gem::Specification.new do |s|\n  s.name = 'real'\nend\n");
    EXPECT_EQ(read_bundler_metadata(root, gemfile, run_state),
              (PackageMetadata{"real", "0.1.0", {}, {}}));

    // A named gemspec that cannot be read is not replaced by another.
    EXPECT_FALSE(read_bundler_metadata(root, root / "gone.gemspec", run_state));
    EXPECT_TRUE(run_state.diagnostics.empty());
}

// Every manifest has its own name and version, so the values returned reveal which reader ran. All
// of them share one root, so a wrong choice of file would show as well.
TEST(MetadataDispatch, EachReaderNameReachesItsReader) {
    testing::TempDir dir;
    stdfs::path root = dir.mkdir("pkg");
    stdfs::path json = dir.write("pkg/package.json", R"({"name": "j", "version": "1"})");
    stdfs::path vcpkg = dir.write("pkg/vcpkg.json", R"({"name": "v", "version": "2"})");
    stdfs::path cargo = dir.write("pkg/Cargo.toml", "[package]\nname = \"c\"\nversion = \"3\"\n");
    stdfs::path py = dir.write("pkg/pyproject.toml", "[project]\nname = \"p\"\nversion = \"4\"\n");
    // The 5 has to be quoted, since an unquoted number would be replaced by the default version
    // and the row would no longer match.
    stdfs::path pub = dir.write("pkg/pubspec.yaml", "name: y\nversion: \"5\"\n");
    stdfs::path gem = dir.write("pkg/g.gemspec", "s.name = 'g'\ns.version = '6'\n");

    struct Case {
        const char* reader;
        stdfs::path path;
        const char* name;
        const char* version;
    };
    // An unknown or empty reader name is not an error: it leads to the root's name and "0.1.0",
    // even though the package.json passed along is perfectly readable.
    const Case cases[] = {
        {"node-package-json", json, "j", "1"},
        {"vcpkg-json", vcpkg, "v", "2"},
        {"cargo-toml", cargo, "c", "3"},
        {"pyproject-toml", py, "p", "4"},
        {"pubspec-yaml", pub, "y", "5"},
        {"bundler", gem, "g", "6"},
        {"no-such-reader", json, "pkg", "0.1.0"},
        {"", json, "pkg", "0.1.0"},
        {"Node-Package-Json", json, "pkg", "0.1.0"}, // names compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        RunState run_state;
        std::optional<PackageMetadata> metadata =
            read_metadata_with_reader(c.reader, root, c.path, run_state);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->name, c.name);
        EXPECT_EQ(metadata->version, c.version);
    }
}

// The path does not exist, which shows that only its last component is used and nothing is read
// from disk. The root directory has no such component, so it takes the fixed default name.
TEST(GenericMetadata, NamesTheRootAndNeverFails) {
    RunState run_state;
    EXPECT_EQ(read_generic_metadata("/nowhere/at/all", run_state),
              (PackageMetadata{"all", "0.1.0", {}, {}}));
    EXPECT_EQ(read_generic_metadata("/", run_state).name, "qel-package");
    EXPECT_TRUE(run_state.diagnostics.empty());
}

} // namespace
} // namespace qel
