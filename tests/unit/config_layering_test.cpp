/*
 * Checks how a package's configuration is built from the workspace's qel.config.toml and the
 * package's own file on top of it. The tests write both files into a temporary directory, call
 * layer_package_config and compare the resulting config, the number of merged layers and the
 * diagnostics added to a RunState. They also cover absent files, a package at the workspace root,
 * broken files, repeated calls and editor buffers. The last two tests call merge_config_file
 * directly, for one file without layering.
 */
#include "core/config/layered_config.hpp"
#include "core/config/merge_config.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qel {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

// Holds at least two entries in most sections, so that the package file can change one and the
// test can see whether its neighbour survives.
const char* workspace_file = R"(
[package]
enabled = true

[roots]
excludes = ["ws-a", "ws-b"]

[adapters.python]
enabled = false
[adapters.rust]
enabled = true

[quality.python]
lint = "ruff check"
fix = "ruff fix"
required = ["ruff", "mypy"]

[doctor.version_floor]
python = "3.9"
node = "18"

[labels]
purpose = "Why"
summary = "Gist"

[[output.override]]
match = "a/**"
kind = "source"
path = "a"
[[output.override]]
match = "b/**"
kind = "test"
path = "b"
)";

// Leaves out `[package]`, `adapters.rust`, the `fix` command, the `node` floor and the `summary`
// label on purpose: those have to come through from the workspace layer.
const char* package_file = R"(
[roots]
excludes = ["pkg"]

[adapters.python]
enabled = true

[quality.python]
lint = false
required = ["pyright"]

[doctor.version_floor]
python = "3.11"

[labels]
purpose = "Zweck"

[[output.override]]
match = "c/**"
kind = "source"
path = "c"
)";

// The merge depth differs by kind of setting: lists are swapped as a whole, maps are merged by
// key, and a quality entry is merged field by field.
TEST(ConfigLayering, PackageFileOverridesWorkspaceFileKeyByKey) {
    TempDir dir;
    dir.write("qel.config.toml", workspace_file);
    dir.write("pkg/qel.config.toml", package_file);
    RunState rs;
    LayeredConfig layered =
        layer_package_config(dir.path(), dir.path() / "pkg", nullptr, MissingConfig::Skip, rs);
    ASSERT_TRUE(layered.config);
    EXPECT_EQ(layered.merged_layers, 2u);
    EXPECT_TRUE(rs.diagnostics.empty());
    const Config& c = *layered.config;

    // Untouched by the package file.
    EXPECT_TRUE(c.package_enabled);
    // Lists are replaced whole.
    EXPECT_EQ(c.excludes, std::vector<std::string>{"pkg"});
    EXPECT_EQ(c.output.overrides, (std::vector<OutputOverride>{{"c/**", "c", OutputKind::Source}}));
    // Map entries are replaced per key.
    EXPECT_TRUE(c.adapters.at("python"));
    EXPECT_TRUE(c.adapters.at("rust"));
    // Missing version parts count as zero, so "3.11" becomes 3, 11, 0, and the package's floor
    // replaces the workspace's "3.9".
    EXPECT_EQ(c.doctor_version_floors.at("python"), (DoctorVersionFloor{3, 11, 0}));
    EXPECT_EQ(c.doctor_version_floors.at("node"), (DoctorVersionFloor{18, 0, 0}));
    EXPECT_EQ(c.label_overrides.at("purpose"), "Zweck");
    EXPECT_EQ(c.label_overrides.at("summary"), "Gist");
    // A quality entry changes field by field.
    const QualityConfig& q = c.quality.at("python");
    // `lint = false` in the package file is a value of its own that switches off the inherited
    // "ruff check"; leaving the key out, as with `fix`, keeps the inherited command.
    EXPECT_EQ(q.lint, CommandSetting::disabled_state());
    EXPECT_EQ(q.fix, CommandSetting::of_command("ruff fix"));
    EXPECT_EQ(q.required, std::vector<std::string>{"pyright"});
}

TEST(ConfigLayering, MissingFiles) {
    TempDir dir;
    dir.mkdir("pkg");
    // package_missing says what an absent package file means: Skip carries on with what is there,
    // Fail gives no config. An absent workspace file is accepted under both, as the third and
    // fourth rows show.
    struct Case {
        bool workspace_file;
        bool package_file;
        MissingConfig package_missing;
        bool expect_config;
        std::size_t merged;
    } cases[] = {
        {false, false, MissingConfig::Skip, true, 0}, {true, false, MissingConfig::Skip, true, 1},
        {false, true, MissingConfig::Skip, true, 1},  {false, true, MissingConfig::Fail, true, 1},
        {true, false, MissingConfig::Fail, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.workspace_file << c.package_file << static_cast<int>(c.package_missing));
        // Clears what the previous row left behind. stdfs::remove returns false for a file that
        // does not exist, so the first pass needs no special case.
        stdfs::remove(dir.path() / "qel.config.toml");
        stdfs::remove(dir.path() / "pkg/qel.config.toml");
        if (c.workspace_file) {
            dir.write("qel.config.toml", "[package]\nenabled = true\n");
        }
        if (c.package_file) {
            dir.write("pkg/qel.config.toml", "[roots]\nsource_out = \"lib\"\n");
        }
        RunState rs;
        LayeredConfig layered =
            layer_package_config(dir.path(), dir.path() / "pkg", nullptr, c.package_missing, rs);
        EXPECT_EQ(layered.config.has_value(), c.expect_config);
        if (c.expect_config) {
            EXPECT_EQ(layered.merged_layers, c.merged);
            // The expected values follow from the flags: package_enabled is false unless the
            // workspace file sets it, and source_out stays at its default "src" unless the package
            // file sets "lib".
            EXPECT_EQ(layered.config->package_enabled, c.workspace_file);
            EXPECT_EQ(layered.config->roots.source_out, c.package_file ? "lib" : "src");
            EXPECT_TRUE(rs.diagnostics.empty());
        } else {
            // Reached by the last row, where the workspace file is fine but the required package
            // file is absent. The one diagnostic must name the package file.
            ASSERT_EQ(rs.diagnostics.size(), 1u);
            EXPECT_EQ(rs.diagnostics[0].path, dir.path() / "pkg/qel.config.toml");
            // rfind with position 0 tests for a prefix, which leaves the cause after the colon
            // open.
            EXPECT_EQ(rs.diagnostics[0].message.rfind("failed to read config: ", 0), 0u)
                << rs.diagnostics[0].message;
        }
    }
}

TEST(ConfigLayering, ThePackageAtTheWorkspaceRootIsMergedOnce) {
    TempDir dir;
    // The unknown table yields one warning per merge of this file, so the diagnostics count below
    // shows whether it was merged twice.
    dir.write("qel.config.toml", "[package]\nenabled = true\n[unknown]\n");
    // Appending an empty path adds a trailing separator. The two spellings differ as paths but
    // name the same directory, and both must be recognised as the workspace root.
    for (const stdfs::path& package_root : {dir.path(), dir.path() / ""}) {
        RunState rs;
        LayeredConfig layered =
            layer_package_config(dir.path(), package_root, nullptr, MissingConfig::Fail, rs);
        ASSERT_TRUE(layered.config);
        EXPECT_EQ(layered.merged_layers, 1u);
        EXPECT_EQ(rs.diagnostics.size(), 1u);
    }
}

TEST(ConfigLayering, AFailedLayerGivesNoConfig) {
    TempDir dir;
    // The broken file is the workspace's in the first row and the package's in the second. One
    // valid layer is not enough for a config in either order, and a single parse error is
    // reported.
    struct Case {
        const char* workspace_text;
        const char* package_text;
    } cases[] = {
        {"[package\n", "[package]\nenabled = true\n"},
        {"[package]\nenabled = true\n", "enabled = \n"},
    };
    for (const Case& c : cases) {
        dir.write("qel.config.toml", c.workspace_text);
        dir.write("pkg/qel.config.toml", c.package_text);
        RunState rs;
        LayeredConfig layered =
            layer_package_config(dir.path(), dir.path() / "pkg", nullptr, MissingConfig::Skip, rs);
        EXPECT_FALSE(layered.config);
        ASSERT_EQ(rs.diagnostics.size(), 1u);
        EXPECT_EQ(rs.diagnostics[0].message.rfind("failed to parse qel.config.toml: ", 0), 0u);
    }
}

// Packages ask for their configuration again and again: each asking reports the findings of the
// files anew, and follows a file that changed in between.
TEST(ConfigLayering, AskingAgainReportsTheSameFindingsAndFollowsTheFiles) {
    TempDir dir;
    dir.write("qel.config.toml", "[package]\nenabled = true\n[unknown]\n");
    // The values "one" and "two" have the same length, so file size alone does not reveal the
    // change. Going back to "one" also checks that an earlier state is picked up again.
    const char* texts[] = {"[roots]\nsource_out = \"one\"\n", "[roots]\nsource_out = \"two\"\n",
                           "[roots]\nsource_out = \"one\"\n"};
    for (const char* text : texts) {
        dir.write("pkg/qel.config.toml", text);
        // The first asking follows a write, the second finds the files unchanged; both must give
        // the same result.
        for (int asking = 0; asking < 2; ++asking) {
            SCOPED_TRACE(::testing::Message() << text << " asking " << asking);
            RunState rs;
            // Stands for a finding from earlier work. It must stay in front, with new findings
            // appended behind it.
            rs.diagnostics.push_back(Diagnostic::error(dir.path(), "found before"));
            LayeredConfig layered = layer_package_config(dir.path(), dir.path() / "pkg", nullptr,
                                                         MissingConfig::Fail, rs);
            ASSERT_TRUE(layered.config);
            EXPECT_EQ(layered.merged_layers, 2u);
            EXPECT_EQ(layered.config->roots.source_out,
                      std::string(text).find("one") != std::string::npos ? "one" : "two");
            ASSERT_EQ(rs.diagnostics.size(), 2u);
            EXPECT_EQ(rs.diagnostics[0].message, "found before");
            // The repeated finding is the workspace file's warning about `[unknown]`; the package
            // texts add none.
            EXPECT_EQ(rs.diagnostics[1].path, dir.path() / "qel.config.toml");
        }
    }
}

TEST(ConfigLayering, EditorBuffersWinOverTheDisk) {
    TempDir dir;
    dir.write("qel.config.toml", "[package]\nenabled = true\n");
    dir.write("pkg/qel.config.toml", "[roots]\nsource_out = \"disk\"\n");
    // The keys are built from dir.path() because the map compares paths by their spelling, so a
    // lookup must ask with the same form.
    std::map<stdfs::path, std::string> buffers = {
        {dir.path() / "pkg/qel.config.toml", "[roots]\nsource_out = \"buffer\"\n"},
        // A buffer for a file not yet saved to disk counts as well.
        {dir.path() / "other/qel.config.toml", "[roots]\ntest_out = \"spec\"\n"},
    };
    // Returning nullopt sends the reader to the disk. The workspace file takes that route here,
    // which is why package_enabled is still true below.
    ConfigBufferLookup lookup = [&](const stdfs::path& file) -> std::optional<std::string> {
        auto it = buffers.find(file);
        if (it == buffers.end()) {
            return std::nullopt;
        }
        return it->second;
    };
    RunState rs;
    LayeredConfig layered =
        layer_package_config(dir.path(), dir.path() / "pkg", lookup, MissingConfig::Skip, rs);
    ASSERT_TRUE(layered.config);
    EXPECT_TRUE(layered.config->package_enabled);
    EXPECT_EQ(layered.config->roots.source_out, "buffer");

    // The directory `other` was never created, so under MissingConfig::Fail this succeeds only
    // because the buffer counts as the file. The same RunState is reused, so the final check on
    // diagnostics covers both calls.
    layered =
        layer_package_config(dir.path(), dir.path() / "other", lookup, MissingConfig::Fail, rs);
    ASSERT_TRUE(layered.config);
    EXPECT_EQ(layered.merged_layers, 2u);
    EXPECT_EQ(layered.config->roots.test_out, "spec");
    EXPECT_TRUE(rs.diagnostics.empty());
}

TEST(ConfigLayering, MergeConfigFileReportsReadFailures) {
    TempDir dir;
    dir.mkdir("a-directory");
    // The byte 0xE9 followed by a quote is not valid UTF-8. Such a file counts as unreadable and
    // gets the read message, not the parse one.
    dir.write("latin1.toml", std::string("x = \"\xe9\"\n"));
    for (const stdfs::path& file :
         {dir.path() / "missing.toml", dir.path() / "a-directory", dir.path() / "latin1.toml"}) {
        Config config;
        // A value other than the default, so that a failed merge which reset the config would show
        // up in the comparison with `before`.
        config.package_enabled = true;
        const Config before = config;
        RunState rs;
        EXPECT_FALSE(merge_config_file(config, file, rs)) << file;
        EXPECT_EQ(config, before);
        ASSERT_EQ(rs.diagnostics.size(), 1u);
        const Diagnostic& d = rs.diagnostics[0];
        EXPECT_EQ(d.severity, Severity::Error);
        EXPECT_EQ(d.path, file);
        EXPECT_EQ(d.message.rfind("failed to read config: ", 0), 0u) << d.message;
        // Some cause must follow the prefix, whatever its wording.
        EXPECT_GT(d.message.size(), std::string("failed to read config: ").size());
    }
}

TEST(ConfigLayering, MergeConfigFileReadsTheFile) {
    TempDir dir;
    stdfs::path file = dir.write("qel.config.toml", "[package]\nenabled = true\n[x]\n");
    Config config;
    RunState rs;
    EXPECT_TRUE(merge_config_file(config, file, rs));
    EXPECT_TRUE(config.package_enabled);
    ASSERT_EQ(rs.diagnostics.size(), 1u);
    EXPECT_EQ(rs.diagnostics[0],
              Diagnostic::warning_at(file, 3, 2, "ignoring unsupported config table `x`"));
}

} // namespace
} // namespace qel
