/*
 * Checks package manager support from the manifest text up to the choice of a manager for a
 * directory. The first tests cover single steps: parsing a manifest, finding its metadata file,
 * counting its lock files and reading the manager declared in package.json. The registry tests
 * then load manifests from descriptor folders, look them up by id or alias, and compare the
 * recorded problems. The final tests group managers by the metadata file they find and pick one
 * per group. Descriptor root and diagnostics are state shared between calls, so the fixture resets
 * them and tests drain what they caused.
 */
#include "core/package_manager/declared_manager.hpp"
#include "core/package_manager/manifest.hpp"
#include "core/package_manager/registry.hpp"
#include "core/package_manager/selection.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"

#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::descriptor_toml;
using qel::testing::lang;
using qel::testing::TempDir;
using qel::testing::toml_list;
using qel::testing::toml_string;

// Parses a text that is expected to be valid. A failure is recorded with the parser's error, and a
// default manifest is returned so that the calling test goes on to its own checks instead of
// reading a missing value.
PackageManagerManifest parse_ok(const std::string& text) {
    PackageManagerManifestParseResult result = parse_package_manager_manifest(text);
    EXPECT_TRUE(result) << result.error;
    return result.manifest.value_or(PackageManagerManifest{});
}

// Only `id` and `display_name` are required. The comparison with a default manifest covers the
// fields together, and the checks after it pin down what those defaults are, which the comparison
// alone would not show.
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

// Unknown keys are tried in three places: at the top level, inside `commands` and as a table of
// their own. None of them may make the parse fail. Loading through the registry can still warn
// about such a key, as a later test shows.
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
    // An absent command has no value, which is different from a command given as empty text.
    EXPECT_FALSE(m.commands.install);
    EXPECT_FALSE(m.commands.build);
}

TEST(PackageManagerManifestFormat, RejectedFilesSayWhy) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An empty file reports `id` although both required fields are missing, so `id` is checked
    // first. Type errors carry the full place of the value: the list index counts from zero, as in
    // `lockfiles[1]` for the second entry, and table members are joined with a dot.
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
    // Just the presence of a message is checked, because its wording comes from the TOML reader.
    EXPECT_FALSE(result.error.empty());
}

// Builds a manifest in which just the metadata entries matter; id and display name are fillers.
PackageManagerManifest with_metadata(std::vector<std::string> metadata_files) {
    PackageManagerManifest m;
    m.id = "m";
    m.display_name = "M";
    m.metadata_files = std::move(metadata_files);
    return m;
}

// Keeps the difference between no match and a match, and writes a match relative to the fixture
// root so that the expected values can be plain names.
std::optional<std::string> relative_metadata(const TempDir& dir, const PackageManagerManifest& m) {
    std::optional<stdfs::path> found = m.metadata_path(dir.path());
    if (!found) {
        return std::nullopt;
    }
    return found->lexically_relative(dir.path()).generic_string();
}

// Entries are tried in the manifest's order, and the first one that finds something ends the
// search. Within one wildcard entry the smallest path wins, so the result does not depend on the
// order in which the file system lists names.
TEST(PackageManagerMetadataPath, FindsTheFirstEntryThatExists) {
    struct Case {
        std::string name;
        std::vector<std::string> files;    // created below the root
        std::vector<std::string> metadata; // the manifest's metadata_files
        std::optional<std::string> expected;
    };
    // A wildcard splits at its first star. `x*y*y` has the prefix `x` and the suffix `y*y`, which
    // `xay*y` satisfies and `x*y` does not. The two parts may not share characters, so `a*a` needs
    // at least two and does not match `a`. The NUL case passes the length 14 explicitly; without
    // it the string would end at the NUL and become the existing name `package.json`.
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
        // A new directory for each case keeps files of earlier cases from matching a wildcard.
        TempDir dir;
        for (const std::string& file : c.files) {
            dir.write(file, "{}");
        }
        EXPECT_EQ(relative_metadata(dir, with_metadata(c.metadata)), c.expected) << c.name;
    }
}

TEST(PackageManagerMetadataPath, SkipsNamesThatAreNotUtf8) {
    TempDir dir;
    // The byte 0xff cannot occur in UTF-8, so this name has no valid text form and is passed over
    // while the search goes on.
    dir.write("\xff.csproj", "");
    dir.write("z.csproj", "");
    EXPECT_EQ(relative_metadata(dir, with_metadata({"*.csproj"})), "z.csproj");
}

// A directory that cannot be listed counts as no match. It neither throws nor reports an error, so
// callers see the same result as for a directory without the file.
TEST(PackageManagerMetadataPath, UnreadableRootMovesOnToTheNextEntry) {
    TempDir dir;
    stdfs::path missing = dir.path() / "missing";
    EXPECT_FALSE(with_metadata({"*.csproj"}).metadata_path(missing));
    // A root that is a file cannot be listed either.
    stdfs::path file = dir.write("file", "");
    EXPECT_FALSE(with_metadata({"*"}).metadata_path(file));
}

// Entries are counted, not distinct files, and a directory such as `node_modules/.pnpm` counts
// like a file. Here the five entries give 1 + 0 + 1 + 0 + 1 = 3.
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

// The cut comes first and the trimming second: ` pnpm @ 9` is cut to ` pnpm ` and then trimmed to
// `pnpm`. If nothing is left, as for `@9.1.0`, there is no name, which is not the same as an empty
// name.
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

// The document must be valid JSON to its end before a declaration counts, so trailing content or a
// missing brace discards a member that was already read. A repeated member is decided by its last
// value, even when that value is no string and the earlier one was.
TEST(PackageManagerDeclared, ReadsOnlyAStringMemberOfATopLevelObject) {
    struct Case {
        std::string name;
        std::string json;
        std::optional<std::string> expected;
    };
    // The two depth cases bracket the nesting limit: 200 arrays inside the object are accepted and
    // 300 are refused. The refused document also loses its declaration, although that member comes
    // before the deep value.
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

// A missing file, a directory with the expected name and a file with invalid UTF-8 give the same
// result as a file without a declaration.
TEST(PackageManagerDeclared, UnreadableFilesDeclareNothing) {
    TempDir dir;
    EXPECT_FALSE(read_declared_package_manager(dir.path() / "missing.json"));
    EXPECT_FALSE(read_declared_package_manager(dir.mkdir("package.json")));
    EXPECT_FALSE(
        read_declared_package_manager(dir.write("bad.json", "{\"packageManager\": \"yarn\xff\"}")));
}

// ---- registry and selection fixtures ----

struct ManagerSpec {
    std::string id;
    std::vector<std::string> metadata_files;
    std::vector<std::string> lockfiles;
    // The reader decides whether a manager counts as a Node manager during selection. Empty text
    // names no particular reader.
    std::string reader;
    std::vector<std::string> aliases;
};

// Writes a spec as manifest text, so that fixtures pass through the real parser. The id doubles as
// the display name. Strings and lists go through the TOML helpers instead of being pasted in raw.
std::string manifest_toml(const ManagerSpec& spec) {
    return "id = " + toml_string(spec.id) + "\ndisplay_name = " + toml_string(spec.id) +
           "\naliases = " + toml_list(spec.aliases) +
           "\nmetadata_files = " + toml_list(spec.metadata_files) +
           "\nlockfiles = " + toml_list(spec.lockfiles) +
           "\nmetadata_reader = " + toml_string(spec.reader) + "\n";
}

// Managers made here share both `package.json` and its reader, which is what makes them compete
// for one file under the Node rules. They differ in id, lock file and aliases.
ManagerSpec node(std::string id, std::string lockfile, std::vector<std::string> aliases = {}) {
    return {std::move(id),
            {"package.json"},
            {std::move(lockfile)},
            "node-package-json",
            std::move(aliases)};
}

// The managers most cases draw from.
const std::vector<ManagerSpec>& known_managers() {
    static const std::vector<ManagerSpec> managers = {
        node("npm", "package-lock.json"),
        node("pnpm", "pnpm-lock.yaml", {"pn"}),
        node("yarn", "yarn.lock"),
        node("bun", "bun.lockb"),
        {"dotnet", {"*.csproj"}, {"packages.lock.json"}, "dotnet-xml", {}},
        {"cargo", {"Cargo.toml"}, {"Cargo.lock"}, "cargo-toml", {}},
        // Reads package.json with another reader, so it never counts as a Node manager.
        {"aaa-json", {"package.json"}, {"aaa.lock"}, "", {}},
        {"any-json", {"*.json"}, {}, "", {}},
    };
    return managers;
}

// The id must name an entry of known_managers(); there is no fallback for another one. The
// reference stays valid because that list is static, and callers that change a spec take a copy
// first.
const ManagerSpec& known(const std::string& id) {
    const auto& all = known_managers();
    return *std::find_if(all.begin(), all.end(), [&](const ManagerSpec& m) { return m.id == id; });
}

// Gives the manifest that loading the same spec should produce, so a loaded manifest can be
// compared as a whole.
PackageManagerManifest manifest_of(const ManagerSpec& spec) {
    PackageManagerManifestParseResult parsed = parse_package_manager_manifest(manifest_toml(spec));
    EXPECT_TRUE(parsed) << parsed.error;
    return parsed.manifest.value_or(PackageManagerManifest{});
}

// Writes the manifests into the package-local source of `dir`.
void write_managers(const TempDir& dir, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        dir.write(".qel/descriptors/package-managers/" + id + ".toml", manifest_toml(known(id)));
    }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // An empty search text is found at every position, so it is ruled out before the loop starts.
    // The search resumes after the inserted text: replacing `a` by `xa` in `aba` gives `xabxa`,
    // whereas resuming at the old position would find the inserted `a` again without end.
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Each recorded problem as "E|W <path>: <message>", with the fixture root written as {root}.
std::vector<std::string> drain_diagnostics(const stdfs::path& root) {
    std::vector<std::string> out;
    // Taking the diagnostics also clears them, so a second call shows just what was recorded
    // since. Tests rely on this to separate the problems of one load from those of the next.
    for (const Diagnostic& d : take_descriptor_diagnostics()) {
        std::string text = std::string(d.severity == Severity::Warning ? "W " : "E ") +
                           d.path.string() + ": " + d.message;
        // The root can appear in the message as well as in the path, since collisions name both
        // files. The replacement therefore runs over the finished text.
        out.push_back(replace_all(text, root.string(), "{root}"));
    }
    return out;
}

// Reduces manifests to their ids while keeping their order, because the order is what the root
// cases check.
std::vector<std::string> ids_of(const std::vector<PackageManagerManifest>& manifests) {
    std::vector<std::string> out;
    for (const PackageManagerManifest& m : manifests) {
        out.push_back(m.id);
    }
    return out;
}

// Every test starts with no root set and an empty diagnostics list, whatever ran before.
struct PackageManagerRegistryTest : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        set_workspace_descriptor_root(std::nullopt);
        // The result is dropped on purpose: this call is made for its side effect of emptying the
        // list.
        take_descriptor_diagnostics();
    }
    void TearDown() override { set_workspace_descriptor_root(std::nullopt); }

    // Gives the absolute path of a manifest in the package-local source, for comparison with a
    // recorded origin.
    stdfs::path local(const std::string& name) const {
        return dir.path() / ".qel/descriptors/package-managers" / name;
    }
};

// Having no descriptor folders is a normal state and not a problem, so lookup and detection return
// no value and nothing is reported.
TEST_F(PackageManagerRegistryTest, NoManifestsGiveAnEmptyRegistryQuietly) {
    PackageManagerRegistry registry = load_package_manager_registry(dir.path());
    EXPECT_TRUE(registry.manifests.empty());
    EXPECT_TRUE(registry.aliases.empty());
    EXPECT_FALSE(registry.package_manager_for_id("npm"));
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
    EXPECT_FALSE(detect_package_manager(dir.path()));
}

// Manifests are found in subfolders too, as `node/pnpm.toml` shows. The file name plays no part in
// the lookup; the id inside the file does.
TEST_F(PackageManagerRegistryTest, LoadsManifestsBelowEverySourceWithTheirOrigins) {
    dir.write(".qel/descriptors/package-managers/node/pnpm.toml", manifest_toml(known("pnpm")));
    dir.write(".qel/shared/descriptors/package-managers/cargo.toml", manifest_toml(known("cargo")));
    // Neither a manifest (wrong extension) nor in the manifests directory.
    dir.write(".qel/descriptors/package-managers/notes.md", "id = \"x\"");
    // This is a valid manifest in the wrong folder, so the missing `npm` below is caused by its
    // location and not by its content.
    dir.write(".qel/descriptors/languages/npm.toml", manifest_toml(known("npm")));

    PackageManagerRegistry registry = load_package_manager_registry(dir.path());
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
    // An assertion, because the at() calls that follow throw when an id is absent.
    ASSERT_EQ(registry.manifests.size(), 2u);
    EXPECT_EQ(registry.manifests.at("pnpm"), manifest_of(known("pnpm")));

    const DescriptorOrigin& pnpm = registry.origins.at("pnpm");
    EXPECT_EQ(pnpm.source_name, "package-local");
    EXPECT_EQ(pnpm.file_path, local("node/pnpm.toml"));
    // A smaller number ranks higher: package-local has priority 0 and is preferred to
    // workspace-shared with 1.
    EXPECT_EQ(pnpm.priority, 0u);
    EXPECT_EQ(pnpm.kind, DescriptorSourceKind::PackageLocal);
    const DescriptorOrigin& cargo = registry.origins.at("cargo");
    EXPECT_EQ(cargo.source_name, "workspace-shared");
    EXPECT_EQ(cargo.priority, 1u);

    struct Lookup {
        std::string key;
        std::optional<std::string> id;
    };
    // Ids and aliases are matched exactly. Neither the case nor surrounding blanks are adjusted,
    // so `PNPM` and ` pn` find nothing although `pnpm` and `pn` do.
    for (const Lookup& l : std::vector<Lookup>{{"pnpm", "pnpm"},
                                               {"pn", "pnpm"},
                                               {"cargo", "cargo"},
                                               {"npm", std::nullopt},
                                               {"PNPM", std::nullopt},
                                               {" pn", std::nullopt}}) {
        std::optional<PackageManagerManifest> found = registry.package_manager_for_id(l.key);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, l.id) << l.key;
    }
}

// Covers what happens to each kind of bad input. Unreadable or incomplete files are left out, the
// first of two equal ids in one source is kept, and a bad alias costs just that alias while its
// manifest still loads.
TEST_F(PackageManagerRegistryTest, ProblemsAreRecordedAndTheRestStillLoads) {
    dir.write(".qel/descriptors/package-managers/a.toml", manifest_toml(known("npm")));
    dir.write(".qel/descriptors/package-managers/b.toml", manifest_toml(known("npm")));
    dir.write(".qel/descriptors/package-managers/c.toml", "id = \"broken\"\n");
    dir.write(".qel/descriptors/package-managers/d.toml", "id = \"x\xff\"\n");
    dir.write(".qel/descriptors/package-managers/e.toml", "id = [\n");
    // One blank and one good alias in the same manifest show that the blank one does not take `y`
    // down with it.
    ManagerSpec blank_alias = known("yarn");
    blank_alias.aliases = {" ", "y"};
    dir.write(".qel/descriptors/package-managers/f.toml", manifest_toml(blank_alias));
    ManagerSpec taken_alias = known("bun");
    // `y` already belongs to yarn from `f.toml`, and `npm` is the id of another manifest. An alias
    // must therefore be free among both aliases and ids.
    taken_alias.aliases = {"y", "npm"};
    dir.write(".qel/descriptors/package-managers/g.toml", manifest_toml(taken_alias));
    // A lower-ranked source is shadowed without a word.
    dir.write(".qel/shared/descriptors/package-managers/npm.toml", manifest_toml(known("npm")));

    PackageManagerRegistry registry = load_package_manager_registry(dir.path());
    std::vector<std::string> problems = drain_diagnostics(dir.path());
    // Asserted because the list is indexed up to 6 below. The count also proves that the shadowed
    // npm manifest in the shared source adds no problem.
    ASSERT_EQ(problems.size(), 7u);
    const std::string folder = "{root}/.qel/descriptors/package-managers/";
    // Reading and parsing happen file by file, so their problems come first and in file order.
    EXPECT_EQ(problems[0], "E " + folder +
                               "c.toml: failed to parse package manager manifest: missing field "
                               "`display_name`");
    EXPECT_EQ(problems[1], "E " + folder +
                               "d.toml: failed to read package manager manifest: stream did not "
                               "contain valid UTF-8");
    // Only the beginning is compared, since the rest of the message is the TOML reader's own
    // wording.
    EXPECT_TRUE(problems[2].starts_with("E " + folder +
                                        "e.toml: failed to parse package manager manifest: "))
        << problems[2];
    // The problem is placed at the later file, `b.toml`, and the message names both files, with
    // the one that keeps the id first.
    EXPECT_EQ(problems[3], "E " + folder +
                               "b.toml: package manager descriptor id `npm` collision: " + folder +
                               "a.toml (PackageLocal) and " + folder +
                               "b.toml (PackageLocal) have the same resolution priority");
    EXPECT_EQ(problems[4],
              "E " + folder + "f.toml: package manager descriptor alias for `yarn` is empty");
    EXPECT_EQ(problems[5], "E " + folder +
                               "g.toml: package manager descriptor alias `y` collision: `yarn` "
                               "from " +
                               folder + "f.toml (PackageLocal) and `bun` from " + folder +
                               "g.toml (PackageLocal)");
    EXPECT_EQ(problems[6], "E " + folder +
                               "g.toml: package manager descriptor alias `npm` collision: `npm` "
                               "from " +
                               folder + "a.toml (PackageLocal) and `bun` from " + folder +
                               "g.toml (PackageLocal)");

    EXPECT_EQ(registry.origins.at("npm").file_path, local("a.toml"));
    EXPECT_EQ(registry.package_manager_for_id("y")->id, "yarn");
    EXPECT_EQ(registry.package_manager_for_id("npm")->id, "npm");
    // Both aliases of bun were refused, yet the manifest itself can still be found by its id.
    EXPECT_EQ(registry.package_manager_for_id("bun")->id, "bun");
    EXPECT_FALSE(registry.package_manager_for_id("broken"));
    // The three are npm, yarn and bun. The files `c.toml`, `d.toml` and `e.toml` leave no entry
    // behind.
    EXPECT_EQ(registry.manifests.size(), 3u);
}

// A misspelt reader or a `lang` naming no language is a warning at its value; the manifest still
// loads and the generic reader stays the fallback.
TEST_F(PackageManagerRegistryTest, ValuesThatNameNothingAreWarnedAtTheirPlace) {
    dir.write(".qel/descriptors/package-managers/cpan.toml",
              "id = \"cpan\"\ndisplay_name = \"CPAN\"\nlang = \"perl5\"\n"
              "metadata_reader =  \"makefil-pl\"\nlockfile = [\"cpanfile.snapshot\"]\n");
    dir.write(".qel/descriptors/package-managers/pip.toml",
              "id = \"pip\"\ndisplay_name = \"pip\"\nlang = \"py\"\n"
              "metadata_reader = \"pyproject-toml\"\n");
    // An empty reader asks for the generic reader on purpose.
    dir.write(".qel/descriptors/package-managers/plain.toml",
              "id = \"plain\"\ndisplay_name = \"plain\"\nmetadata_reader = \"\"\n");
    // This makes `py` a known language, so the pip manifest passes without a warning.
    dir.write(".qel/descriptors/languages/py.toml", descriptor_toml(lang("py", {"py"})));
    // `pl` is claimed by a rejected descriptor, whose own finding is the one that counts.
    dir.write(".qel/descriptors/package-managers/cpanm.toml",
              "id = \"cpanm\"\ndisplay_name = \"cpanm\"\nlang = \"pl\"\n");
    // The table header is not closed, so this file cannot be parsed and gives no usable language,
    // but it still accounts for the id `pl`.
    dir.write(".qel/descriptors/languages/perl.toml", "id = \"pl\"\n[language\n");

    PackageManagerRegistry managers = load_package_manager_registry(dir.path());
    ASSERT_TRUE(managers.package_manager_for_id("cpan"));
    // These have to be taken before the languages are loaded; otherwise the findings of the two
    // loads would be mixed in one list.
    std::vector<Diagnostic> problems = take_descriptor_diagnostics();
    DescriptorRegistry languages = load_registry(dir.path());
    // Discards the finding about the broken `perl.toml`, which is not under test here.
    take_descriptor_diagnostics();
    // The language check is a separate step because it needs both registries. Its findings are
    // returned instead of recorded, so they are appended by hand.
    for (Diagnostic& d : manifest_language_problems(managers, languages)) {
        problems.push_back(std::move(d));
    }
    std::vector<std::string> shown;
    for (const Diagnostic& d : problems) {
        // A missing line or column is shown as 0, so a warning without a position would not match
        // the expected text.
        shown.push_back(replace_all(d.path.string(), dir.path().string(), "{root}") + ":" +
                        std::to_string(d.line.value_or(0)) + ":" +
                        std::to_string(d.column.value_or(0)) + ": " +
                        (d.severity == Severity::Warning ? "W " : "E ") + d.message);
    }
    const std::string cpan = "{root}/.qel/descriptors/package-managers/cpan.toml";
    // Columns count from one and point at the value. `metadata_reader` takes 15 columns, then come
    // a blank, the equals sign and two blanks, which puts the opening quote at 20. An unknown key
    // is reported at the key itself, hence column 1.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         cpan + ":5:1: W unknown package manager manifest key `lockfile`",
                         cpan + ":4:20: W unknown metadata_reader `makefil-pl`: packages of "
                                "`cpan` get their directory name and version 0.1.0",
                         cpan + ":3:8: W lang `perl5` names no known language",
                     }));
}

// A frame is the time during which a descriptor root is set. The registry is loaded once per
// frame, so edits to manifests show up when a new frame begins, even for the same root.
TEST_F(PackageManagerRegistryTest, CachedPerRootFrame) {
    write_managers(dir, {"npm"});
    TempDir other;
    write_managers(other, {"cargo"});

    with_workspace_descriptor_root(dir.path(), [&] {
        // This lookup triggers the load that the rest of the frame uses, so it has to come before
        // the edit below.
        EXPECT_TRUE(package_manager_for_id("npm"));
        // An edit inside the frame is not seen: the frame shares its first load.
        write_managers(dir, {"yarn"});
        EXPECT_FALSE(package_manager_for_id("yarn"));
        EXPECT_EQ(package_manager_registry().manifests.size(), 1u);
        // A nested frame for another root sees that root's manifests only.
        with_workspace_descriptor_root(other.path(), [&] {
            EXPECT_TRUE(package_manager_for_id("cargo"));
            EXPECT_FALSE(package_manager_for_id("npm"));
        });
        // Leaving the nested frame puts the outer root back.
        EXPECT_EQ(workspace_descriptor_root(), dir.path());
    });
    // A second frame for the same directory loads again and now finds both npm and yarn.
    with_workspace_descriptor_root(dir.path(), [&] {
        EXPECT_TRUE(package_manager_for_id("yarn"));
        EXPECT_EQ(package_manager_registry().manifests.size(), 2u);
    });
}

struct SelectCase {
    std::string name;
    // Ids of known managers. Their order is varied between cases to show that the position in the
    // list does not decide.
    std::vector<std::string> candidates;
    std::vector<std::string> files;      // created empty below the root
    std::optional<std::string> manifest; // package.json text; "{}" when not given
    std::string expected;
};

// Selection compares lock file counts first. Among the managers with the highest count, if the
// candidates all use the Node reader, the declared manager wins, then npm, then the smallest id.
// With mixed readers, the declaration and the preference for npm are skipped and the smallest id
// decides at once.
TEST_F(PackageManagerRegistryTest, SelectsOneManagerForASharedMetadataFile) {
    // Filled directly instead of being loaded from files, so these cases depend on selection
    // alone. Aliases must be added too, or `pn@8` could not be resolved to pnpm.
    PackageManagerRegistry registry;
    for (const ManagerSpec& spec : known_managers()) {
        registry.manifests.emplace(spec.id, manifest_of(spec));
        for (const std::string& alias : spec.aliases) {
            registry.aliases.emplace(alias, spec.id);
        }
    }
    const std::vector<SelectCase> cases = {
        {"declared manager wins a tie of lock files",
         {"npm", "pnpm"},
         {"pnpm-lock.yaml", "package-lock.json"},
         R"({"packageManager": "pnpm@9.1.0"})",
         "pnpm"},
        {"npm wins that tie without a declaration",
         {"npm", "pnpm"},
         {"pnpm-lock.yaml", "package-lock.json"},
         std::nullopt,
         "npm"},
        {"npm without lock files", {"yarn", "npm"}, {}, std::nullopt, "npm"},
        {"smallest id without npm or lock files", {"yarn", "bun"}, {}, std::nullopt, "bun"},
        {"declared without a version and without lock files",
         {"npm", "yarn", "pnpm"},
         {},
         R"({"packageManager": "yarn"})",
         "yarn"},
        {"declared through an alias", {"npm", "pnpm"}, {}, R"({"packageManager": "pn@8"})", "pnpm"},
        {"declared manager that is no candidate",
         {"npm", "pnpm"},
         {},
         R"({"packageManager": "bun@1"})",
         "npm"},
        {"declared manager that is unknown",
         {"yarn", "pnpm"},
         {},
         R"({"packageManager": "deno@2"})",
         "pnpm"},
        {"more lock files beat the declaration",
         {"npm", "pnpm", "yarn"},
         {"yarn.lock"},
         R"({"packageManager": "pnpm@9"})",
         "yarn"},
        {"npm with the most lock files beats a declaration with fewer",
         {"npm", "pnpm", "yarn"},
         {"package-lock.json"},
         R"({"packageManager": "pnpm@9"})",
         "npm"},
        {"the only lock file decides", {"npm", "yarn"}, {"yarn.lock"}, std::nullopt, "yarn"},
        {"npm wins a tie of lock files",
         {"yarn", "npm"},
         {"yarn.lock", "package-lock.json"},
         std::nullopt,
         "npm"},
        {"smallest id wins a tie without npm",
         {"yarn", "pnpm"},
         {"yarn.lock", "pnpm-lock.yaml"},
         std::nullopt,
         "pnpm"},
        {"mixed readers ignore the declaration and npm",
         {"npm", "aaa-json", "yarn"},
         {},
         R"({"packageManager": "yarn@4"})",
         "aaa-json"},
        {"mixed readers decide by lock files",
         {"npm", "aaa-json", "yarn"},
         {"yarn.lock"},
         R"({"packageManager": "npm@10"})",
         "yarn"},
        {"mixed readers tie to the smallest id",
         {"npm", "aaa-json"},
         {"aaa.lock", "package-lock.json"},
         std::nullopt,
         "aaa-json"},
        {"an unreadable declaration is no declaration",
         {"npm", "yarn"},
         {},
         R"({"packageManager": "yarn")",
         "npm"},
        {"a single candidate", {"yarn"}, {"package-lock.json"}, std::nullopt, "yarn"},
    };
    for (const SelectCase& c : cases) {
        TempDir root;
        for (const std::string& file : c.files) {
            root.write(file, "");
        }
        // The file is written in every case, with `{}` standing for a package.json that declares
        // no manager.
        stdfs::path metadata = root.write("package.json", c.manifest.value_or("{}"));
        std::vector<PackageManagerManifest> candidates;
        for (const std::string& id : c.candidates) {
            candidates.push_back(registry.manifests.at(id));
        }
        std::optional<PackageManagerManifest> chosen =
            registry.select_active_package_manager(root.path(), metadata, candidates);
        EXPECT_EQ(chosen ? chosen->id : "<none>", c.expected) << c.name;
    }
    // Without candidates there is nothing to choose, and the result is no value. The metadata file
    // does not exist here either.
    EXPECT_FALSE(
        registry.select_active_package_manager(dir.path(), dir.path() / "package.json", {}));
}

struct RootCase {
    std::string name;
    std::vector<std::string> managers; // manifests in the root's package-local source
    std::vector<std::string> files;    // created below the root
    std::vector<std::string> expected; // best first
};

// Managers that find the same metadata file form a group, and selection keeps one per group. The
// winners are then ordered by lock file count and, when equal, by id, so the list holds one
// manager per file with the strongest evidence first.
TEST_F(PackageManagerRegistryTest, ManagersOfARootOnePerMetadataFileBestFirst) {
    // The last two cases differ in one file. With `package.json` alone, `*.json` finds the same
    // file as npm, and the mixed group goes to `any-json`. With `app.json` added, the wildcard
    // takes that file instead, as `app.json` sorts first, so npm is left as the winner of its own
    // group.
    const std::vector<RootCase> cases = {
        {"no metadata file", {"npm", "cargo"}, {"README.md"}, {}},
        {"no manifests", {}, {"package.json", "Cargo.toml"}, {}},
        {"fixed name and wildcard order by id without lock files",
         {"cargo", "dotnet"},
         {"Cargo.toml", "b.csproj", "a.csproj"},
         {"cargo", "dotnet"}},
        {"a lock file puts its manager first",
         {"cargo", "dotnet"},
         {"Cargo.toml", "a.csproj", "packages.lock.json"},
         {"dotnet", "cargo"}},
        {"the Node managers share one package.json",
         {"npm", "pnpm", "yarn", "cargo"},
         {"package.json", "yarn.lock", "Cargo.toml"},
         {"yarn", "cargo"}},
        {"a wildcard that finds the same file joins the group",
         {"any-json", "npm"},
         {"package.json"},
         {"any-json"}},
        {"a wildcard that finds another file makes its own group",
         {"any-json", "npm"},
         {"package.json", "app.json"},
         {"any-json", "npm"}},
    };
    for (const RootCase& c : cases) {
        TempDir root;
        // The manifests are written into the tested root itself, because a root is judged by its
        // own descriptors.
        write_managers(root, c.managers);
        for (const std::string& file : c.files) {
            // JSON files get an empty object so that they parse as documents without a
            // declaration.
            root.write(file, file.ends_with(".json") ? "{}" : "");
        }
        EXPECT_EQ(ids_of(package_managers_for_root(root.path())), c.expected) << c.name;
        // Detection must agree with the first entry of the full list, and give no value when that
        // list is empty.
        std::optional<PackageManagerManifest> detected = detect_package_manager(root.path());
        EXPECT_EQ(detected ? std::optional<std::string>(detected->id) : std::nullopt,
                  c.expected.empty() ? std::nullopt
                                     : std::optional<std::string>(c.expected.front()))
            << c.name;
    }
}

// Detecting for one directory while a frame for another is open has to use the descriptors of the
// first and then leave the open frame as it was.
TEST_F(PackageManagerRegistryTest, DetectionUsesTheRootsOwnSourcesAndRestoresTheRoot) {
    write_managers(dir, {"npm", "pnpm"});
    // The declaration uses the alias `pn`. Without it npm would win the tie, so the result pnpm
    // proves that both the declaration and the alias were taken from this directory.
    dir.write("package.json", R"({"packageManager": "pn@9"})");
    TempDir other;
    write_managers(other, {"cargo"});

    with_workspace_descriptor_root(other.path(), [&] {
        // The open frame belongs to `other`, which knows just cargo. This confirms that npm and
        // pnpm are out of reach before detection switches the root.
        EXPECT_FALSE(package_manager_for_id("npm"));
        EXPECT_EQ(detect_package_manager(dir.path())->id, "pnpm");
        EXPECT_EQ(workspace_descriptor_root(), other.path());
        // The outer frame's registry is loaded again for its own root.
        EXPECT_TRUE(package_manager_for_id("cargo"));
    });
}

} // namespace
} // namespace qel
