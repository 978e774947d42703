/*
 * Checks how language descriptors are located, loaded and indexed, from the list of sources for a
 * root to the finished registry. Most tests lay out a tree under a temporary directory, call the
 * library, then compare both the result and the drained diagnostics, with the changing directory
 * name written as {root}. The diagnostics list and the workspace root live outside the fixture and
 * outlast a test, so the fixture resets them. Draining empties the list, so each check covers what
 * was reported since the previous drain. The table of configured sources feeds one parameterised
 * test; the later tests cover collisions, suffix indexes, file collection and the root frames that
 * decide how long a registry is kept.
 */
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_parse.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/descriptor_sources.hpp"
#include "core/descriptor/registry.hpp"

#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::descriptor_toml;
using qel::testing::lang;
using qel::testing::LangSpec;
using qel::testing::TempDir;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. Replacing "a" by "aa" in "aba" gives "aaba", goes on from index 2 and ends
// with "aabaa".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // An empty search string matches at every position, so the loop below would never finish.
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Each recorded problem as "E|W <path>: <message>", with the fixture root written as {root}.
std::vector<std::string> drain_diagnostics(const stdfs::path& root) {
    std::vector<std::string> out;
    // Taking the diagnostics also removes them, so a second call in the same test returns only
    // what was reported in between.
    for (const Diagnostic& d : take_descriptor_diagnostics()) {
        // Anything other than a warning is shown as "E".
        std::string text = std::string(d.severity == Severity::Warning ? "W " : "E ") +
                           d.path.string() + ": " + d.message;
        // The replacement runs over the whole line, so paths quoted inside the message are
        // rewritten as well as the leading one.
        out.push_back(replace_all(text, root.string(), "{root}"));
    }
    return out;
}

// Flattens a source to "name|path|priority|kind" so that a whole list can be compared as strings.
// A source without a path leaves the second field empty, as in "user-global-store||3|Global".
std::string show(const DescriptorSource& s, const stdfs::path& root) {
    std::string path = s.path ? replace_all(s.path->string(), root.string(), "{root}") : "";
    return s.name + "|" + path + "|" + std::to_string(s.priority) + "|" +
           std::string(descriptor_source_kind_name(s.kind));
}

// Every test starts with no root set and an empty diagnostics list, whatever ran before.
struct DescriptorRegistryTest : ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so files written by one test are not
    // found through the `dir` of another.
    TempDir dir;

    void SetUp() override {
        set_workspace_descriptor_root(std::nullopt);
        // Called for its draining effect; the returned diagnostics are dropped.
        take_descriptor_diagnostics();
    }
    // Some tests set a root and leave it set. Clearing it here also protects tests that do not use
    // this fixture and so have no SetUp to do it.
    void TearDown() override { set_workspace_descriptor_root(std::nullopt); }

    void write_lang(const stdfs::path& relative, const LangSpec& spec) const {
        dir.write(relative, descriptor_toml(spec));
    }
};

// ---------------------------------------------------------------------------------------------
// Sources

TEST_F(DescriptorRegistryTest, WithoutRootOnlyTheUserGlobalStoreIsSearched) {
    // The package, workspace and configured sources are all derived from a root, so without one
    // just the global store is left, and it carries no path.
    std::vector<DescriptorSource> sources = descriptor_sources(std::nullopt);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(show(sources[0], dir.path()), "user-global-store||3|Global");
}

TEST_F(DescriptorRegistryTest, FixedSourcesComeInSearchOrder) {
    std::vector<std::string> bare;
    // Nothing has been created under the root yet, so this first pass shows which sources do not
    // depend on a directory being there.
    for (const DescriptorSource& s : descriptor_sources(dir.path())) {
        bare.push_back(show(s, dir.path()));
    }
    // package-local is searched even when its directory is missing; the two workspace
    // directories only when they exist.
    EXPECT_EQ(bare, (std::vector<std::string>{
                        "package-local|{root}/.qel/descriptors|0|PackageLocal",
                        "user-global-store||3|Global",
                    }));

    // Created in the opposite order to the expected list, where shared comes first. The two have
    // the same priority 1, so their place in the list is what decides between them when both
    // define an id.
    dir.mkdir(".qel/workspace/descriptors");
    dir.mkdir(".qel/shared/descriptors");
    std::vector<std::string> full;
    for (const DescriptorSource& s : descriptor_sources(dir.path())) {
        full.push_back(show(s, dir.path()));
    }
    EXPECT_EQ(full, (std::vector<std::string>{
                        "package-local|{root}/.qel/descriptors|0|PackageLocal",
                        "workspace-shared|{root}/.qel/shared/descriptors|1|Workspace",
                        "workspace-descriptors|{root}/.qel/workspace/descriptors|1|Workspace",
                        "user-global-store||3|Global",
                    }));
    // Covers both calls above: neither a missing descriptor directory nor a missing source config
    // counts as a problem.
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

// One row of the table: the files and directories to set up, then the sources and diagnostics they
// must lead to. A config or lock of nullopt means that the file is not written at all.
struct ConfiguredCase {
    // Becomes part of the GoogleTest test name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::optional<std::string> config; // `{root}` stands for the fixture root
    std::optional<std::string> lock;
    // Relative to the root and created before the sources are resolved. A path that a row mentions
    // but does not list here is one that does not exist on disk.
    std::vector<std::string> dirs;
    std::vector<std::string> sources; // the configured ones, between the fixed sources
    // In the form produced by drain_diagnostics and in the order of reporting, since the whole
    // list is compared.
    std::vector<std::string> diagnostics;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfiguredCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ConfiguredCase& c, std::ostream* os) {
    *os << c.name;
}

// These keep the {root} placeholder because they are compared with text in which drain_diagnostics
// has already put it back.
const std::string config_file = "{root}/.qel/descriptor-sources.toml";
const std::string lock_file = "{root}/.qel/descriptor-sources.lock";

// The rows fix how a kind maps to a priority: workspace gives 1, git, local and path give 2,
// global and user give 3. With a url, a missing or blank kind means Git. Without one, a missing
// kind means Local, but a kind that is present and empty is rejected. The label is `id` or `name`,
// and otherwise "source-" plus the index counted from 0, so an unnamed second entry is "source-1".
std::vector<ConfiguredCase> configured_cases() {
    // Has a url but neither kind nor path, so the outcome rests on the lock alone: an existing
    // locked directory yields a Git source, and anything else yields the network diagnostic.
    const std::string remote =
        "[[sources]]\nid = \"remote\"\nurl = \"https://example.invalid/d\"\n";
    // A locked path, `resolved_path` or else `path`, wins over the config path, and a difference
    // is only a warning. The comparison is by path components, so "{root}//a" matches "{root}/a",
    // yet the source keeps the spelling of the lock. Sources other than global ones must exist on
    // disk. Problems in the lock do not remove sources that the config can resolve by itself.
    return {
        {"url_without_kind_path_or_lock_needs_the_network",
         remote,
         std::nullopt,
         {},
         {},
         {"E " + config_file +
          ": descriptor source `remote` requires network resolution but no locked cache path is "
          "available"}},
        {"locked_git_source_is_used_from_its_cache",
         remote,
         "[[sources]]\nid = \"remote\"\nresolved_path = \"cache/remote\"\n",
         {"cache/remote"},
         {"remote|{root}/cache/remote|2|Git"},
         {}},
        {"locked_git_cache_that_is_gone_needs_the_network",
         remote,
         "[[sources]]\nid = \"remote\"\nresolved_path = \"cache/remote\"\n",
         {},
         {},
         {"E " + config_file +
          ": descriptor source `remote` requires network resolution but no locked cache path is "
          "available"}},
        {"kind_is_trimmed",
         "[[sources]]\nid = \"s\"\nkind = \" workspace \"\npath = \"d\"\n",
         std::nullopt,
         {"d"},
         {"s|{root}/d|1|Workspace"},
         {}},
        {"kind_is_case_sensitive",
         "[[sources]]\nid = \"s\"\nkind = \"Workspace\"\npath = \"d\"\n",
         std::nullopt,
         {"d"},
         {},
         {"E " + config_file + ": descriptor source `s` has unsupported type"}},
        {"empty_kind_without_url_is_unsupported",
         "[[sources]]\nid = \"s\"\nkind = \"\"\n",
         std::nullopt,
         {},
         {},
         {"E " + config_file + ": descriptor source `s` has unsupported type"}},
        {"blank_kind_with_url_is_git",
         "[[sources]]\nid = \"s\"\nkind = \"  \"\nurl = \"u\"\npath = \"d\"\n",
         std::nullopt,
         {"d"},
         {"s|{root}/d|2|Git"},
         {}},
        {"name_and_type_are_accepted",
         "[[sources]]\nname = \"n\"\ntype = \"path\"\npath = \"d\"\n",
         std::nullopt,
         {"d"},
         {"n|{root}/d|2|Local"},
         {}},
        {"missing_kind_without_url_is_local",
         "[[sources]]\nid = \"s\"\npath = \"d\"\n",
         std::nullopt,
         {"d"},
         {"s|{root}/d|2|Local"},
         {}},
        {"missing_label_counts_entries_from_zero",
         "[[sources]]\nid = \"first\"\nkind = \"global\"\n[[sources]]\nkind = \"user\"\n",
         std::nullopt,
         {},
         {"first||3|Global", "source-1||3|Global"},
         {}},
        {"global_source_is_not_checked_on_disk",
         "[[sources]]\nid = \"g\"\nkind = \"global\"\npath = \"nowhere\"\n",
         std::nullopt,
         {},
         {"g|{root}/nowhere|3|Global"},
         {}},
        {"local_source_needs_a_path",
         "[[sources]]\nid = \"l\"\nkind = \"local\"\n",
         std::nullopt,
         {},
         {},
         {"E " + config_file + ": descriptor source `l` is missing path"}},
        {"local_source_path_must_exist",
         "[[sources]]\nid = \"l\"\nkind = \"local\"\npath = \"nowhere\"\n",
         std::nullopt,
         {},
         {},
         {"E " + config_file +
          ": descriptor source `l` resolved path does not exist: {root}/nowhere"}},
        {"absolute_path_is_taken_as_written",
         "[[sources]]\nid = \"a\"\nkind = \"workspace\"\npath = \"{root}/abs\"\n",
         std::nullopt,
         {"abs"},
         {"a|{root}/abs|1|Workspace"},
         {}},
        {"lock_path_wins_over_a_different_config_path",
         "[[sources]]\nid = \"s\"\nkind = \"local\"\npath = \"a\"\n",
         "[[sources]]\nid = \"s\"\nresolved_path = \"b\"\n",
         {"a", "b"},
         {"s|{root}/b|2|Local"},
         {"W " + config_file +
          ": descriptor source `s` lock resolved_path `{root}/b` differs from config path "
          "`{root}/a`; using lock"}},
        {"lock_path_equal_by_components_is_silent",
         "[[sources]]\nid = \"s\"\nkind = \"local\"\npath = \"a\"\n",
         "[[sources]]\nid = \"s\"\nresolved_path = \"{root}//a\"\n",
         {"a"},
         {"s|{root}//a|2|Local"},
         {}},
        {"lock_entry_falls_back_to_path",
         remote,
         "[[sources]]\nid = \"remote\"\npath = \"cache\"\n",
         {"cache"},
         {"remote|{root}/cache|2|Git"},
         {}},
        {"later_lock_entry_with_the_same_label_wins",
         remote,
         "[[sources]]\nid = \"remote\"\nresolved_path = \"old\"\n"
         "[[sources]]\nname = \"remote\"\nresolved_path = \"new\"\n",
         {"old", "new"},
         {"remote|{root}/new|2|Git"},
         {}},
        {"lock_entry_without_paths_is_skipped",
         remote,
         "[[sources]]\nid = \"remote\"\n",
         {},
         {},
         {"E " + lock_file + ": descriptor source lock entry `remote` is missing resolved_path",
          "E " + config_file +
              ": descriptor source `remote` requires network resolution but no locked cache path "
              "is available"}},
        {"lock_without_config_only_warns",
         std::nullopt,
         "[[sources]]\nid = \"x\"\nresolved_path = \"d\"\n",
         {"d"},
         {},
         {"W " + lock_file + ": descriptor source lock exists without descriptor source config"}},
        {"lock_without_usable_entries_and_without_config",
         std::nullopt,
         "[[sources]]\n",
         {},
         {},
         {"E " + lock_file + ": descriptor source lock entry `source-0` is missing resolved_path"}},
        {"wrongly_typed_config_value_rejects_the_file",
         "[[sources]]\nid = \"s\"\npath = 1\n",
         std::nullopt,
         {},
         {},
         {"E " + config_file +
          ": failed to parse descriptor source config: invalid type for `sources[0].path`: "
          "expected a string, found integer"}},
        {"broken_lock_leaves_configured_sources_alone",
         "[[sources]]\nid = \"s\"\npath = \"d\"\n",
         "[[sources]]\nresolved_path = [1]\n",
         {"d"},
         {"s|{root}/d|2|Local"},
         {"E " + lock_file +
          ": failed to parse descriptor source lock: invalid type for "
          "`sources[0].resolved_path`: expected a string, found array"}},
        // A NUL byte cuts a name short at the system calls: "d\0x" would be found as "d".
        {"nul_in_a_configured_path_names_nothing",
         "[[sources]]\nid = \"l\"\nkind = \"local\"\npath = \"d\\u0000x\"\n",
         std::nullopt,
         {"d"},
         {},
         {"E " + config_file + ": descriptor source `l` resolved path does not exist: {root}/d" +
          std::string(1, '\0') + "x"}},
        {"nul_in_a_locked_path_names_nothing",
         remote,
         "[[sources]]\nid = \"remote\"\nresolved_path = \"cache\\u0000x\"\n",
         {"cache"},
         {},
         {"E " + config_file +
          ": descriptor source `remote` requires network resolution but no locked cache path is "
          "available"}},
        {"unknown_keys_are_ignored",
         "top = 1\n[[sources]]\nid = \"s\"\npath = \"d\"\nrev = \"main\"\n",
         std::nullopt,
         {"d"},
         {"s|{root}/d|2|Local"},
         {}},
    };
}

// Joins the fixture's reset and temporary directory with a table row, so each row runs as a
// separate test in a fresh directory.
class ConfiguredSources : public DescriptorRegistryTest,
                          public ::testing::WithParamInterface<ConfiguredCase> {};

TEST_P(ConfiguredSources, Resolve) {
    const ConfiguredCase& c = GetParam();
    // The real directory is known only at run time, so {root} in a row is replaced before its
    // files are written. That is how a row can contain an absolute path.
    const std::string root = dir.path().string();
    if (c.config) {
        dir.write(".qel/descriptor-sources.toml", replace_all(*c.config, "{root}", root));
    }
    if (c.lock) {
        dir.write(".qel/descriptor-sources.lock", replace_all(*c.lock, "{root}", root));
    }
    for (const std::string& d : c.dirs) {
        dir.mkdir(d);
    }
    std::vector<DescriptorSource> sources = descriptor_sources(dir.path());
    // Must stop the test on failure, because front() and back() below need a non-empty list. The
    // two fixed sources are there for every row.
    ASSERT_GE(sources.size(), 2u);
    EXPECT_EQ(sources.front().name, "package-local");
    EXPECT_EQ(sources.back().name, "user-global-store");
    std::vector<std::string> configured;
    // No row creates the workspace directories under .qel, so everything between the first and
    // last source came from the config. Writing `i + 1 < size` avoids subtracting from an unsigned
    // size. With three sources only index 1 is visited.
    for (std::size_t i = 1; i + 1 < sources.size(); ++i) {
        configured.push_back(show(sources[i], dir.path()));
    }
    EXPECT_EQ(configured, c.sources);
    // Compares the complete list, so an unexpected extra diagnostic fails a row just as a missing
    // one does.
    EXPECT_EQ(drain_diagnostics(dir.path()), c.diagnostics);
}

// The lambda names each test after its row, for example
// Table/ConfiguredSources.Resolve/kind_is_trimmed, instead of by a bare index.
INSTANTIATE_TEST_SUITE_P(Table, ConfiguredSources, ::testing::ValuesIn(configured_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DescriptorRegistryTest, UnreadableOrMalformedSourceFilesAreReported) {
    // The table header lacks its second closing bracket, which makes the whole file invalid TOML.
    dir.write(".qel/descriptor-sources.toml", "[[sources]\n");
    // A directory in place of the lock file makes the read itself fail, which is reported
    // differently from a parse error.
    dir.mkdir(".qel/descriptor-sources.lock");
    // The returned sources do not matter here; the call is made for the diagnostics it records.
    descriptor_sources(dir.path());
    std::vector<std::string> found = drain_diagnostics(dir.path());
    ASSERT_EQ(found.size(), 2u);
    // The lock problem comes before the config problem, and the failure of one file does not keep
    // the other from being reported.
    EXPECT_EQ(found[0],
              "E " + lock_file +
                  ": failed to read descriptor source lock: Is a directory (os error 21)");
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message is the TOML parser's own wording and is left unchecked, but it is printed on
    // failure.
    EXPECT_EQ(
        found[1].rfind("E " + config_file + ": failed to parse descriptor source config: ", 0), 0u)
        << found[1];
}

TEST_F(DescriptorRegistryTest, SourceFileThatIsNotARegularFileIsNotOpened) {
    // Opening a FIFO for reading would wait for a writer forever.
    dir.mkdir(".qel");
    // mkfifo does not create parent directories, hence the mkdir before it. It returns 0 on
    // success, and without the FIFO the rest of the test would prove nothing.
    ASSERT_EQ(::mkfifo((dir.path() / ".qel/descriptor-sources.toml").c_str(), 0600), 0);
    std::vector<DescriptorSource> sources = descriptor_sources(dir.path());
    // The two fixed sources are still returned when the config cannot be read.
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(
        drain_diagnostics(dir.path()),
        (std::vector<std::string>{
            "E " + config_file + ": failed to read descriptor source config: not a regular file"}));
}

// Walking `<vendor\0x>/languages` would list `vendor` under ever longer names, without end.
TEST_F(DescriptorRegistryTest, GlobalSourceWithANulByteContributesNothingAndEnds) {
    // A valid descriptor sits exactly where a path cut off at the NUL byte would lead, so a
    // shortened path would show up as a loaded `a`.
    dir.write("vendor/languages/a.toml", descriptor_toml(lang("a", {".a.md"}, {"a"}, "a")));
    // Gives a directory walk something to descend into, which is what could otherwise go on
    // without end.
    dir.mkdir("vendor/languages/nested");
    dir.write(".qel/descriptor-sources.toml",
              "[[sources]]\nid = \"g\"\nkind = \"global\"\npath = \"vendor\\u0000x\"\n");
    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_TRUE(reg.descriptors.empty());
    // Global sources are not checked on disk while sources are resolved, so the unusable path
    // stays silent.
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

TEST(DescriptorSourcePath, RelativePathsAreJoinedToTheRootAndNothingElse) {
    // The ".." stays in the result. Folding it away as text could name a different directory when
    // `a` is a symbolic link.
    EXPECT_EQ(normalize_descriptor_source_path("/r", "a/../b"), stdfs::path("/r/a/../b"));
    EXPECT_EQ(normalize_descriptor_source_path("/r", "/abs/x"), stdfs::path("/abs/x"));
}

// ---------------------------------------------------------------------------------------------
// Origins

TEST(DescriptorOriginRender, PrefersTheFileThenTheSource) {
    struct Case {
        std::optional<stdfs::path> source;
        std::optional<stdfs::path> file;
        DescriptorSourceKind kind;
        std::string expected;
    };
    // The file is shown when there is one, then the source path, then "<unresolved>". The kind
    // follows in parentheses in every case.
    const std::vector<Case> cases = {
        {"/p/.qel/descriptors", "/p/.qel/descriptors/languages/a.toml",
         DescriptorSourceKind::PackageLocal, "/p/.qel/descriptors/languages/a.toml (PackageLocal)"},
        {"/g", std::nullopt, DescriptorSourceKind::Global, "/g (Global)"},
        {std::nullopt, std::nullopt, DescriptorSourceKind::Git, "<unresolved> (Git)"},
        {std::nullopt, std::nullopt, DescriptorSourceKind::Unknown, "<unresolved> (Unknown)"},
    };
    for (const Case& c : cases) {
        // The source name "s" and the priority 1 are fillers that must not appear in the rendered
        // text.
        DescriptorOrigin origin{"s", c.source, c.file, 1, c.kind};
        EXPECT_EQ(render_origin(origin), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(DescriptorRegistryTest, NoRootAndNoFilesGiveAnEmptyRegistryWithoutDiagnostics) {
    DescriptorRegistry empty = load_registry(std::nullopt);
    EXPECT_TRUE(empty.descriptors.empty());
    EXPECT_TRUE(empty.aliases.empty());
    // Here the root exists but holds no .qel directory, which must be as quiet as having no root.
    DescriptorRegistry bare = load_registry(dir.path());
    EXPECT_TRUE(bare.descriptors.empty());
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

TEST_F(DescriptorRegistryTest, SamePriorityCollisionKeepsTheFirstPathAndNamesBothOrigins) {
    // By components "z/a.toml" comes before "z.toml", although '.' sorts before '/' as text.
    write_lang(".qel/descriptors/languages/z.toml", lang("dup", {"second"}));
    // The first component "z" is a prefix of "z.toml" and so sorts before it. This file is written
    // second but has to be loaded first.
    write_lang(".qel/descriptors/languages/z/a.toml", lang("dup", {"first"}));
    DescriptorRegistry reg = load_registry(dir.path());
    // at() throws for a missing key, so the entry is confirmed before it is read.
    ASSERT_EQ(reg.descriptors.count("dup"), 1u);
    EXPECT_EQ(reg.descriptors.at("dup").match_suffixes, std::vector<std::string>{"first"});
    EXPECT_EQ(reg.origins.at("dup").file_path, dir.path() / ".qel/descriptors/languages/z/a.toml");
    const std::string langs = "{root}/.qel/descriptors/languages/";
    // The diagnostic is filed under the rejected file, while its message names the kept file first
    // and the rejected one second.
    EXPECT_EQ(drain_diagnostics(dir.path()),
              (std::vector<std::string>{
                  "E " + langs + "z.toml: language descriptor id `dup` collision: " + langs +
                  "z/a.toml (PackageLocal) and " + langs +
                  "z.toml (PackageLocal) have the same resolution priority"}));
}

// A lower number is a higher priority: package-local has 0 and the configured global source has 3.
// The `p` from 0 therefore wins, while `q`, defined only in the global source, is still loaded.
TEST_F(DescriptorRegistryTest, HigherPrioritySourceShadowsSilently) {
    write_lang(".qel/descriptors/languages/p.toml", lang("p", {"local"}));
    write_lang("global/languages/p.toml", lang("p", {"global"}));
    write_lang("global/languages/q.toml", lang("q"));
    dir.write(".qel/descriptor-sources.toml",
              "[[sources]]\nid = \"g\"\nkind = \"global\"\npath = \"global\"\n");
    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_EQ(reg.descriptors.at("p").match_suffixes, std::vector<std::string>{"local"});
    EXPECT_EQ(reg.origins.at("p").kind, DescriptorSourceKind::PackageLocal);
    EXPECT_EQ(reg.origins.at("q").source_name, "g");
    EXPECT_EQ(reg.origins.at("q").priority, 3u);
    // A duplicate id is reported only between equal priorities; shadowing across different
    // priorities is normal use.
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

// Both directories have priority 1, so the order of the source list decides. Shared is listed
// before workspace and its descriptor is kept, although it is written second here.
TEST_F(DescriptorRegistryTest, TwoWorkspaceSourcesShareAPriorityAndCollide) {
    write_lang(".qel/workspace/descriptors/languages/w.toml", lang("w", {"from-workspace"}));
    write_lang(".qel/shared/descriptors/languages/w.toml", lang("w", {"from-shared"}));
    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_EQ(reg.descriptors.at("w").match_suffixes, std::vector<std::string>{"from-shared"});
    EXPECT_EQ(reg.origins.at("w").source_name, "workspace-shared");
    std::vector<std::string> found = drain_diagnostics(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0],
              "E {root}/.qel/workspace/descriptors/languages/w.toml: language descriptor id `w` "
              "collision: {root}/.qel/shared/descriptors/languages/w.toml (Workspace) and "
              "{root}/.qel/workspace/descriptors/languages/w.toml (Workspace) have the same "
              "resolution priority");
}

TEST_F(DescriptorRegistryTest, KeysRegisterIdsBeforeAliasesAndKeepTheFirstTarget) {
    // Loaded first, this file maps `a` to itself and then takes `x` as an alias. Repeating its own
    // id is accepted silently, and the blank alias is reported and not registered.
    write_lang(".qel/descriptors/languages/a.toml", lang("a", {"a"}, {"x", "a", "  "}));
    // By now the key `x` already leads to `a`, so registering this descriptor's own id is a
    // collision and the first target stays.
    write_lang(".qel/descriptors/languages/x.toml", lang("x", {"x"}));
    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_EQ(reg.aliases.at("a"), "a");
    EXPECT_EQ(reg.aliases.at("x"), "a");
    EXPECT_EQ(reg.aliases.count("  "), 0u);
    // `x` still exists by id but its own id now leads to `a`.
    EXPECT_EQ(reg.descriptors.count("x"), 1u);
    // The result is dereferenced on the next line, so an empty one must end the test here.
    ASSERT_TRUE(reg.descriptor_for_key("x"));
    EXPECT_EQ(reg.descriptor_for_key("x")->id, "a");
    // Key lookup is case-sensitive.
    EXPECT_FALSE(reg.descriptor_for_key("X"));
    const std::string langs = "{root}/.qel/descriptors/languages/";
    EXPECT_EQ(
        drain_diagnostics(dir.path()),
        (std::vector<std::string>{
            "E " + langs + "a.toml: language descriptor alias for `a` is empty",
            "E " + langs + "x.toml: language descriptor alias `x` collision: `a` from " + langs +
                "a.toml (PackageLocal) and `x` from " + langs + "x.toml (PackageLocal)",
        }));
}

TEST_F(DescriptorRegistryTest, SuffixIndexesAreLongestFirstAndStableForEqualSuffixes) {
    // Loaded in file order: zlang (a.toml) before alang (b.toml), so both `h` entries must keep
    // that order rather than the order of their ids.
    write_lang(".qel/descriptors/languages/a.toml", lang("zlang", {"h", "c"}, {}, "c"));
    // Shares `h` with the file before it. Its primary extension `cc` is not among its suffixes,
    // which is what sets the two indexes apart below.
    write_lang(".qel/descriptors/languages/b.toml", lang("alang", {"hpp", "h"}, {}, "cc"));
    write_lang(".qel/descriptors/languages/c.toml", lang("ts", {"ts", "d.ts"}));
    // Lists no suffixes at all, so `zz` can reach an index only as the primary extension.
    write_lang(".qel/descriptors/languages/d.toml", lang("bare", {}, {}, "zz"));
    DescriptorRegistry reg = load_registry(dir.path());
    // Longer suffixes come first, so a scan from the front meets "d.ts" before "ts". Equal lengths
    // are ordered as text, which puts `c` before `h` although zlang lists `h` first, and the two
    // `h` entries keep their load order. `c` is both a suffix and the primary extension of zlang
    // but is entered once.
    EXPECT_EQ(reg.label_suffix_index, (SuffixIndex{
                                          {"d.ts", "ts"},
                                          {"hpp", "alang"},
                                          {"cc", "alang"},
                                          {"ts", "ts"},
                                          {"zz", "bare"},
                                          {"c", "zlang"},
                                          {"h", "zlang"},
                                          {"h", "alang"},
                                      }));
    // The Markdown index takes the primary extension only when no suffixes are listed.
    EXPECT_EQ(reg.markdown_suffix_index, (SuffixIndex{
                                             {"d.ts", "ts"},
                                             {"hpp", "alang"},
                                             {"ts", "ts"},
                                             {"zz", "bare"},
                                             {"c", "zlang"},
                                             {"h", "zlang"},
                                             {"h", "alang"},
                                         }));
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

TEST_F(DescriptorRegistryTest, BlankSuffixIsReportedForEachIndex) {
    // The label index also takes the primary extension and so still gets "a". The Markdown index
    // sees a suffix list that is not empty, does not fall back to the extension, and ends up with
    // nothing.
    write_lang(".qel/descriptors/languages/a.toml", lang("a", {" "}, {}, "a"));
    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_EQ(reg.label_suffix_index, (SuffixIndex{{"a", "a"}}));
    EXPECT_TRUE(reg.markdown_suffix_index.empty());
    const std::string msg =
        "E {root}/.qel/descriptors/languages/a.toml: language descriptor suffix for `a` is empty";
    // Each index reports the blank suffix while it is built, and identical diagnostics are not
    // merged.
    EXPECT_EQ(drain_diagnostics(dir.path()), (std::vector<std::string>{msg, msg}));
}

TEST_F(DescriptorRegistryTest, BrokenFilesAreSkippedAndReported) {
    write_lang(".qel/descriptors/languages/good.toml", lang("good"));
    // Kept in a variable so that the same text can go to parse_descriptor below. The expected
    // message then follows the parser's wording instead of repeating it.
    const std::string broken = "id = \"b\"\n";
    dir.write(".qel/descriptors/languages/broken.toml", broken);
    // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the file is
    // rejected while being read, before any TOML parsing.
    dir.write(".qel/descriptors/languages/latin1.toml", "id = \"\xe9\"\n");
    DescriptorRegistry reg = load_registry(dir.path());
    // The bad files are skipped one by one and do not stop the good one in the same directory from
    // loading.
    EXPECT_EQ(reg.descriptors.size(), 1u);
    EXPECT_EQ(reg.descriptors.count("good"), 1u);
    const std::string langs = "{root}/.qel/descriptors/languages/";
    EXPECT_EQ(drain_diagnostics(dir.path()),
              (std::vector<std::string>{
                  "E " + langs + "broken.toml: failed to parse language descriptor: " +
                      parse_descriptor(broken).error,
                  "E " + langs +
                      "latin1.toml: failed to read language descriptor: stream did not contain "
                      "valid UTF-8",
              }));
}

TEST_F(DescriptorRegistryTest, FileCollectionTakesTomlFilesOnlyAndSurvivesOddEntries) {
    write_lang(".qel/descriptors/languages/deep/er/nested.toml", lang("nested"));
    write_lang("outside/real.toml", lang("linked"));
    dir.write(".qel/descriptors/languages/notes.md", "not a descriptor");
    // "id = " is invalid TOML, so if this file were wrongly picked up it would leave a diagnostic
    // and fail the last check of this test.
    dir.write(".qel/descriptors/languages/old.toml.bak", "id = ");
    // For std::filesystem a name that consists only of a leading dot and letters has no extension,
    // so ".toml" does not count as a TOML file.
    dir.write(".qel/descriptors/languages/.toml", "id = ");
    const stdfs::path langs = dir.path() / ".qel/descriptors/languages";
    // A link to a regular file is followed, even to a target outside the searched directory, and
    // is listed under the link's own path.
    stdfs::create_symlink(dir.path() / "outside/real.toml", langs / "link.toml");
    // Points back to the directory being searched. If linked directories were entered, nested.toml
    // would turn up again under deep/cycle.
    stdfs::create_directory_symlink(langs, langs / "deep" / "cycle");
    // Has the right extension but is not a regular file; opening it for reading would block.
    ASSERT_EQ(::mkfifo((langs / "pipe.toml").c_str(), 0600), 0);

    std::vector<stdfs::path> files;
    collect_descriptor_files_into(langs, files);
    // Directory iteration has no specified order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<stdfs::path>{langs / "deep/er/nested.toml", langs / "link.toml"}));

    // Results are appended to the vector. A missing directory adds nothing and leaves the two
    // earlier entries in place.
    collect_descriptor_files_into(dir.path() / "missing", files);
    EXPECT_EQ(files.size(), 2u);

    DescriptorRegistry reg = load_registry(dir.path());
    EXPECT_EQ(reg.descriptors.size(), 2u);
    EXPECT_TRUE(drain_diagnostics(dir.path()).empty());
}

TEST_F(DescriptorRegistryTest, SortedDescriptorsAndResolvedLanguagesAreByteOrdered) {
    // The file names make the load order b, B, a, which differs from the expected order B, a, b.
    // Capitals come before lower-case letters in byte order.
    write_lang(".qel/descriptors/languages/1.toml", lang("b"));
    write_lang(".qel/descriptors/languages/2.toml", lang("B", {"bb"}, {"big"}, "bx"));
    // Written out as TOML to carry a `vscode_id`, which is checked on the second resolved entry
    // below.
    dir.write(".qel/descriptors/languages/3.toml",
              "id = \"a\"\n[language]\nprimary_ext = \"a\"\nvscode_id = \"alpha\"\n"
              "[files.source]\nextension = \"a\"\n[files.test]\nextension = \"a\"\n");
    DescriptorRegistry reg = load_registry(dir.path());
    std::vector<std::string> ids;
    for (const Descriptor& d : reg.sorted_descriptors()) {
        ids.push_back(d.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b"}));

    std::vector<ResolvedLanguageDescriptor> resolved = resolved_language_descriptors(dir.path());
    ASSERT_EQ(resolved.size(), 3u);
    // The recorded source path is the descriptors directory itself; the files lie in its
    // `languages` subdirectory.
    const stdfs::path source = dir.path() / ".qel/descriptors";
    EXPECT_EQ(resolved[0], (ResolvedLanguageDescriptor{"B",
                                                       {"big"},
                                                       {"bb"},
                                                       "bx",
                                                       "package-local",
                                                       source,
                                                       source / "languages/2.toml",
                                                       0,
                                                       DescriptorSourceKind::PackageLocal,
                                                       std::nullopt}));
    EXPECT_EQ(resolved[1].vscode_id, std::optional<std::string>("alpha"));
    // The root was passed as an argument, and resolving against it must not leave it set as the
    // workspace root.
    EXPECT_EQ(workspace_descriptor_root(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Root frames and caches

TEST_F(DescriptorRegistryTest, FrameRestoresThePreviousRootOnReturnAndOnException) {
    // Neither directory is created, because this test only compares the root that is currently
    // set.
    const stdfs::path outer = dir.path() / "outer";
    const stdfs::path inner = dir.path() / "inner";
    set_workspace_descriptor_root(outer);

    // The frame hands back whatever the callable returns, here 7.
    int value = with_workspace_descriptor_root(inner, [&] {
        EXPECT_EQ(workspace_descriptor_root(), inner);
        // Frames nest, and nullopt is a valid root for one: inside it no root is set, and leaving
        // it brings back `inner` rather than `outer`. This callable returns nothing, so void has
        // to work too.
        with_workspace_descriptor_root(
            std::nullopt, [] { EXPECT_EQ(workspace_descriptor_root(), std::nullopt); });
        EXPECT_EQ(workspace_descriptor_root(), inner);
        return 7;
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(workspace_descriptor_root(), outer);

    // The exception must reach the caller unchanged, with the previous root restored on the way
    // out.
    EXPECT_THROW(with_workspace_descriptor_root(inner,
                                                [&]() -> int {
                                                    EXPECT_EQ(workspace_descriptor_root(), inner);
                                                    throw std::runtime_error("boom");
                                                }),
                 std::runtime_error);
    EXPECT_EQ(workspace_descriptor_root(), outer);
}

TEST_F(DescriptorRegistryTest, RegistryIsReadOncePerFrameAndAfreshInTheNext) {
    TempDir other;
    write_lang(".qel/descriptors/languages/a.toml", lang("a"));
    write_lang(".qel/descriptors/languages/b.toml", lang("b"));
    other.write(".qel/descriptors/languages/o.toml", descriptor_toml(lang("o")));

    with_workspace_descriptor_root(dir.path(), [&] {
        EXPECT_EQ(registry().descriptors.size(), 2u);
        // Changes the disk behind a registry that is already loaded, so the counts below tell a
        // kept copy (2) from a fresh read (1).
        stdfs::remove(dir.path() / ".qel/descriptors/languages/b.toml");
        EXPECT_EQ(registry().descriptors.size(), 2u) << "the frame keeps what it loaded";
        // A nested frame for another root sees that root, and leaving it must not leave the
        // other root's registry behind for this frame.
        EXPECT_EQ(with_workspace_descriptor_root(other.path(),
                                                 [] { return registry().descriptors.count("o"); }),
                  1u);
        // Leaving the nested frame drops what was loaded before it as well. This frame reads its
        // root again and now finds one descriptor, since b.toml is gone.
        EXPECT_EQ(registry().descriptors.count("o"), 0u);
        EXPECT_EQ(registry().descriptors.size(), 1u) << "the restored frame reads afresh";
    });
    // A new frame for the same root does not inherit a registry from the earlier one.
    with_workspace_descriptor_root(dir.path(),
                                   [&] { EXPECT_EQ(registry().descriptors.size(), 1u); });
}

TEST_F(DescriptorRegistryTest, WithoutRootTheCurrentDirectoryIsTheRoot) {
    // The current directory belongs to the whole process, so a changed one would affect later
    // tests. The destructor puts it back even when the body is left early, and it runs before the
    // fixture and its `dir` are destroyed.
    struct RestoreCwd {
        stdfs::path saved = stdfs::current_path();
        ~RestoreCwd() { stdfs::current_path(saved); }
    } restore;
    TempDir bare;
    stdfs::current_path(bare.path());
    // Loads an empty registry for the first directory, so that the check after the next change of
    // directory would notice if it were reused.
    EXPECT_TRUE(registry().descriptors.empty());
    EXPECT_TRUE(drain_diagnostics(bare.path()).empty());

    // Goes into the fixture's directory, not the current one, so it becomes visible only after the
    // switch below.
    write_lang(".qel/descriptors/languages/c.toml", lang("cwd"));
    stdfs::current_path(dir.path());
    EXPECT_EQ(registry().descriptors.count("cwd"), 1u) << "a changed directory is another root";
}

TEST(DescriptorDiagnostics, ListIsBoundedAndDrains) {
    // This test does not use the fixture, so it has to clear leftovers itself or the count and the
    // first message would be off.
    take_descriptor_diagnostics();
    // Pushes five more than the limit. The oldest are discarded, so #0 to #4 are lost and #5
    // becomes the first entry.
    for (std::size_t i = 0; i < max_descriptor_diagnostics + 5; ++i) {
        push_descriptor_diagnostic(Diagnostic::error("f", "#" + std::to_string(i)));
    }
    // Reading the list this way leaves it intact, which the full count returned by the take below
    // confirms.
    std::vector<Diagnostic> kept = descriptor_diagnostics();
    ASSERT_EQ(kept.size(), max_descriptor_diagnostics);
    EXPECT_EQ(kept.front().message, "#5");
    EXPECT_EQ(take_descriptor_diagnostics().size(), max_descriptor_diagnostics);
    EXPECT_TRUE(descriptor_diagnostics().empty());
}

} // namespace
} // namespace qel
