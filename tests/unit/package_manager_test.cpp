#include "core/package_manager/declared_manager.hpp"
#include "core/package_manager/manifest.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

PackageManagerManifest parse_ok(const std::string& text) {
    PackageManagerManifestParseResult result = parse_package_manager_manifest(text);
    EXPECT_TRUE(result) << result.error;
    return result.manifest.value_or(PackageManagerManifest{});
}

TEST(PackageManagerManifestFormat, MinimalFileTakesEveryDefault) {
    PackageManagerManifest m = parse_ok("id = \"npm\"\ndisplay_name = \"npm\"\n");
    PackageManagerManifest expected;
    expected.id = "npm";
    expected.display_name = "npm";
    EXPECT_EQ(m, expected);
    EXPECT_TRUE(m.aliases.empty());
    EXPECT_EQ(m.lang, "");
    EXPECT_TRUE(m.metadata_files.empty());
    EXPECT_TRUE(m.lockfiles.empty());
    EXPECT_EQ(m.metadata_reader, "");
    EXPECT_EQ(m.commands, PackageManagerCommands{});
}

TEST(PackageManagerManifestFormat, FullFileMapsEveryKeyAndIgnoresUnknownOnes) {
    PackageManagerManifest m = parse_ok(R"(
id = "pnpm"
aliases = ["pn", "pnpm8"]
display_name = "pnpm"
lang = "typescript"
metadata_files = ["package.json", "*.json"]
lockfiles = ["pnpm-lock.yaml", "node_modules/.pnpm"]
metadata_reader = "node-package-json"
homepage = "ignored"

[commands]
install = "pnpm install"
build = "pnpm build"
typecheck = "pnpm tsc"
lint = "pnpm lint"
test = "pnpm test"
publish = "ignored as well"

[extra]
anything = 1
)");
    EXPECT_EQ(m.id, "pnpm");
    EXPECT_EQ(m.aliases, (std::vector<std::string>{"pn", "pnpm8"}));
    EXPECT_EQ(m.display_name, "pnpm");
    EXPECT_EQ(m.lang, "typescript");
    EXPECT_EQ(m.metadata_files, (std::vector<std::string>{"package.json", "*.json"}));
    EXPECT_EQ(m.lockfiles, (std::vector<std::string>{"pnpm-lock.yaml", "node_modules/.pnpm"}));
    EXPECT_EQ(m.metadata_reader, "node-package-json");
    EXPECT_EQ(m.commands.install, "pnpm install");
    EXPECT_EQ(m.commands.build, "pnpm build");
    EXPECT_EQ(m.commands.typecheck, "pnpm tsc");
    EXPECT_EQ(m.commands.lint, "pnpm lint");
    EXPECT_EQ(m.commands.test, "pnpm test");
}

TEST(PackageManagerManifestFormat, CommandsMayBePartial) {
    PackageManagerManifest m =
        parse_ok("id = \"x\"\ndisplay_name = \"X\"\n[commands]\ntest = \"x test\"\n");
    EXPECT_EQ(m.commands.test, "x test");
    EXPECT_FALSE(m.commands.install);
    EXPECT_FALSE(m.commands.build);
}

TEST(PackageManagerManifestFormat, RejectedFilesSayWhy) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"display_name = \"npm\"\n", "missing field `id`"},
        {"id = \"npm\"\n", "missing field `display_name`"},
        {"", "missing field `id`"},
        {"id = 1\ndisplay_name = \"npm\"\n",
         "invalid type for `id`: expected a string, found integer"},
        {"id = \"npm\"\ndisplay_name = \"npm\"\naliases = \"n\"\n",
         "invalid type for `aliases`: expected an array, found string"},
        {"id = \"npm\"\ndisplay_name = \"npm\"\nlockfiles = [\"a\", 2]\n",
         "invalid type for `lockfiles[1]`: expected a string, found integer"},
        {"id = \"npm\"\ndisplay_name = \"npm\"\ncommands = \"npm i\"\n",
         "invalid type for `commands`: expected a table, found string"},
        {"id = \"npm\"\ndisplay_name = \"npm\"\n[commands]\ninstall = true\n",
         "invalid type for `commands.install`: expected a string, found boolean"},
        {"id = \"npm\"\ndisplay_name = \"npm\"\nmetadata_reader = [\"x\"]\n",
         "invalid type for `metadata_reader`: expected a string, found array"},
    };
    for (const Case& c : cases) {
        PackageManagerManifestParseResult result = parse_package_manager_manifest(c.text);
        EXPECT_FALSE(result) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
    }
}

TEST(PackageManagerManifestFormat, MalformedTomlIsRejectedWithTheReadersError) {
    PackageManagerManifestParseResult result = parse_package_manager_manifest("id = \"npm");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
}

PackageManagerManifest with_metadata(std::vector<std::string> metadata_files) {
    PackageManagerManifest m;
    m.id = "m";
    m.display_name = "M";
    m.metadata_files = std::move(metadata_files);
    return m;
}

std::optional<std::string> relative_metadata(const TempDir& dir, const PackageManagerManifest& m) {
    std::optional<stdfs::path> found = m.metadata_path(dir.path());
    if (!found) {
        return std::nullopt;
    }
    return found->lexically_relative(dir.path()).generic_string();
}

TEST(PackageManagerMetadataPath, FindsTheFirstEntryThatExists) {
    struct Case {
        std::string name;
        std::vector<std::string> files;    // created below the root
        std::vector<std::string> metadata; // the manifest's metadata_files
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"fixed name", {"package.json"}, {"package.json"}, "package.json"},
        {"preference order wins over file order",
         {"a.json", "b.json"},
         {"b.json", "a.json"},
         "b.json"},
        {"later entry when the first is missing", {"b.json"}, {"a.json", "b.json"}, "b.json"},
        {"nothing found", {"other.txt"}, {"package.json", "*.csproj"}, std::nullopt},
        {"no entries", {"package.json"}, {}, std::nullopt},
        {"nested fixed name", {"sub/meta.toml"}, {"sub/meta.toml"}, "sub/meta.toml"},
        {"a directory counts for a fixed name", {"dir/inner"}, {"dir"}, "dir"},
        {"wildcard takes the first match by path",
         {"b.csproj", "a.csproj", "c.csproj"},
         {"*.csproj"},
         "a.csproj"},
        {"wildcard with prefix and suffix",
         {"app.config.js", "app.js", "lib.config.js"},
         {"app*.js"},
         "app.config.js"},
        {"wildcard needs prefix and suffix", {"x.csproj.bak"}, {"*.csproj"}, std::nullopt},
        {"wildcard may match nothing between the parts", {".csproj"}, {"*.csproj"}, ".csproj"},
        {"prefix and suffix never overlap", {"a"}, {"a*a"}, std::nullopt},
        {"a second star in the suffix is literal", {"x.y", "x*y", "xay*y"}, {"x*y*y"}, "xay*y"},
        {"a second star never matches a run", {"xaybcy"}, {"x*y*y"}, std::nullopt},
        {"wildcard looks only at the root itself", {"sub/a.csproj"}, {"*.csproj"}, std::nullopt},
        {"wildcard prefix with a directory matches nothing",
         {"sub/a.csproj"},
         {"sub/*.csproj"},
         std::nullopt},
        {"fixed entry before a wildcard entry",
         {"a.csproj", "Directory.Build.props"},
         {"Directory.Build.props", "*.csproj"},
         "Directory.Build.props"},
        {"wildcard entry before a fixed entry",
         {"a.csproj", "Directory.Build.props"},
         {"*.csproj", "Directory.Build.props"},
         "a.csproj"},
        {"an empty entry names no file", {"package.json"}, {"", "package.json"}, "package.json"},
        {"a NUL byte names no file",
         {"package.json"},
         {std::string("package.json\0x", 14)},
         std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& file : c.files) {
            dir.write(file, "{}");
        }
        EXPECT_EQ(relative_metadata(dir, with_metadata(c.metadata)), c.expected) << c.name;
    }
}

TEST(PackageManagerMetadataPath, SkipsNamesThatAreNotUtf8) {
    TempDir dir;
    dir.write("\xff.csproj", "");
    dir.write("z.csproj", "");
    EXPECT_EQ(relative_metadata(dir, with_metadata({"*.csproj"})), "z.csproj");
}

TEST(PackageManagerMetadataPath, UnreadableRootMovesOnToTheNextEntry) {
    TempDir dir;
    stdfs::path missing = dir.path() / "missing";
    EXPECT_FALSE(with_metadata({"*.csproj"}).metadata_path(missing));
    // A root that is a file cannot be listed either.
    stdfs::path file = dir.write("file", "");
    EXPECT_FALSE(with_metadata({"*"}).metadata_path(file));
}

TEST(PackageManagerLockfiles, CountsEveryEntryThatExists) {
    TempDir dir;
    dir.write("package-lock.json", "{}");
    dir.mkdir("node_modules/.pnpm");
    PackageManagerManifest m;
    m.lockfiles = {"package-lock.json", "yarn.lock", "node_modules/.pnpm", "", "package-lock.json"};
    // The duplicate entry counts twice, the empty one never.
    EXPECT_EQ(m.detected_lockfile_count(dir.path()), 3u);
    EXPECT_EQ(PackageManagerManifest{}.detected_lockfile_count(dir.path()), 0u);
}

TEST(PackageManagerDeclared, NameIsTheTrimmedTextBeforeTheFirstAtSign) {
    struct Case {
        std::string value;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"pnpm@9.1.0", "pnpm"},       {"yarn", "yarn"},
        {"  yarn  ", "yarn"},         {" pnpm @ 9", "pnpm"},
        {"\u3000bun\u3000@1", "bun"}, // Unicode white space is trimmed too
        {"pnpm@9@x", "pnpm"},         {"@9.1.0", std::nullopt},
        {"  @", std::nullopt},        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(declared_manager_name(c.value), c.expected) << c.value;
    }
}

TEST(PackageManagerDeclared, ReadsOnlyAStringMemberOfATopLevelObject) {
    struct Case {
        std::string name;
        std::string json;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"declared with version", R"({"name": "a", "packageManager": "pnpm@9.1.0+sha.abc"})",
         "pnpm"},
        {"no member", R"({"name": "a"})", std::nullopt},
        {"not a string", R"({"packageManager": 7})", std::nullopt},
        {"an object", R"({"packageManager": {"name": "pnpm"}})", std::nullopt},
        {"an array", R"({"packageManager": ["pnpm"]})", std::nullopt},
        {"null", R"({"packageManager": null})", std::nullopt},
        {"nested members do not count", R"({"engines": {"packageManager": "yarn"}})", std::nullopt},
        {"members after nested values still count",
         R"({"a": {"b": [1, {"packageManager": "x"}]}, "packageManager": "yarn@4"})", "yarn"},
        {"a repeated member counts with its last value",
         R"({"packageManager": "yarn", "packageManager": "pnpm"})", "pnpm"},
        {"a repeated member that ends as no string",
         R"({"packageManager": "yarn", "packageManager": 1})", std::nullopt},
        {"the document is an array", R"([{"packageManager": "yarn"}])", std::nullopt},
        {"the document is a string", R"("packageManager")", std::nullopt},
        {"malformed", R"({"packageManager": "yarn")", std::nullopt},
        {"trailing content", R"({"packageManager": "yarn"} x)", std::nullopt},
        {"empty file", "", std::nullopt},
        {"blank name", R"({"packageManager": " @1"})", std::nullopt},
        {"escaped text", R"({"packageManager": "\u0079arn"})", "yarn"},
        {"too deep",
         "{\"packageManager\": \"yarn\", \"x\": " + std::string(300, '[') + std::string(300, ']') +
             "}",
         std::nullopt},
        {"deep but within bounds",
         "{\"packageManager\": \"yarn\", \"x\": " + std::string(200, '[') + std::string(200, ']') +
             "}",
         "yarn"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        stdfs::path file = dir.write("package.json", c.json);
        EXPECT_EQ(read_declared_package_manager(file), c.expected) << c.name;
    }
}

TEST(PackageManagerDeclared, UnreadableFilesDeclareNothing) {
    TempDir dir;
    EXPECT_FALSE(read_declared_package_manager(dir.path() / "missing.json"));
    EXPECT_FALSE(read_declared_package_manager(dir.mkdir("package.json")));
    EXPECT_FALSE(
        read_declared_package_manager(dir.write("bad.json", "{\"packageManager\": \"yarn\xff\"}")));
}

} // namespace
} // namespace qel
