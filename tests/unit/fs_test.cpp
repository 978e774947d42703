#include "core/config/config.hpp"
#include "core/config/merge_config.hpp"
#include "core/fs.hpp"
#include "core/package/structured_metadata.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

TEST(FsRead, SizeLimitIsInclusiveAndNamedInTheReason) {
    testing::TempDir dir;
    stdfs::path file = dir.write("f.txt", std::string(100, 'a'));
    EXPECT_EQ(fs::read_text(file, 100).text, std::string(100, 'a'));
    EXPECT_TRUE(fs::read_bytes(file, 100));

    fs::ReadResult over = fs::read_text(file, 99);
    EXPECT_FALSE(over);
    EXPECT_EQ(over.error, "file is too large (100 bytes; at most 99 are read)");
    EXPECT_FALSE(fs::read_bytes(file, 99));
}

// Whatever the system makes of a name cut at a NUL byte, the file system seam names nothing.
TEST(FsNulBytes, APathHoldingNulNamesNothingEvenWhenItsPrefixExists) {
    testing::TempDir dir;
    stdfs::path file = dir.write("README.md", "x");
    dir.mkdir("vendor/languages");
    const std::string nul(1, '\0');
    const stdfs::path cut_file = file.native() + nul + "gone.md";
    const stdfs::path cut_dir = (dir.path() / "vendor").native() + nul + "x";
    EXPECT_FALSE(fs::exists(cut_file));
    EXPECT_FALSE(fs::is_file(cut_file));
    EXPECT_FALSE(fs::is_dir(cut_dir));
    EXPECT_FALSE(fs::exists(cut_dir / "languages"));
    fs::ReadResult read = fs::read_text(cut_file);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::read_text_shared(cut_file));
    fs::ListResult listed = fs::list_dir(cut_dir / "languages");
    EXPECT_FALSE(listed);
    EXPECT_EQ(listed.error, "No such file or directory (os error 2)");
}

// A configuration-like file of a few MiB more than anyone writes is refused before it is parsed,
// and each reader says why against the file.
TEST(FsRead, OversizedConfigurationFilesAreReportedNotParsed) {
    testing::TempDir dir;
    // Valid content, so only the size can be the reason.
    std::string pad(fs::max_small_file_size, ' ');
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::function<bool(const stdfs::path&, RunState&)> read;
        std::string prefix;
    };
    const Case cases[] = {
        {"config file", "qel.config.toml", "[package]\nenabled = true\n" + pad,
         [](const stdfs::path& p, RunState& rs) {
             Config config;
             return merge_config_file(config, p, rs);
         },
         "failed to read config: file is too large ("},
        {"package.json", "package.json", R"({"name":"a","version":"1"})" + pad,
         [](const stdfs::path& p, RunState& rs) { return read_node_metadata(p, rs).has_value(); },
         "failed to read package metadata: file is too large ("},
        {"pyproject.toml", "pyproject.toml", "[project]\nname = \"a\"\nversion = \"1\"\n" + pad,
         [](const stdfs::path& p, RunState& rs) { return read_python_metadata(p, rs).has_value(); },
         "failed to read package metadata: file is too large ("},
        {"Cargo.toml", "Cargo.toml", "[package]\nname = \"a\"\nversion = \"1\"\n" + pad,
         [](const stdfs::path& p, RunState& rs) {
             return read_toml_metadata(p, {"package"}, rs).has_value();
         },
         "failed to read package metadata: file is too large ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::path path = dir.write(c.file, c.text);
        RunState run_state;
        EXPECT_FALSE(c.read(path, run_state));
        ASSERT_EQ(run_state.diagnostics.size(), 1u);
        EXPECT_EQ(run_state.diagnostics[0].path, path);
        EXPECT_EQ(run_state.diagnostics[0].message.rfind(c.prefix, 0), 0u)
            << run_state.diagnostics[0].message;

        // The same content within the limit is read as usual.
        dir.write(c.file, c.text.substr(0, c.text.size() - pad.size()));
        RunState small;
        EXPECT_TRUE(c.read(path, small));
        EXPECT_TRUE(small.diagnostics.empty());
    }
}

// An editor buffer bypasses the file reader, so its text is held to the same limit.
TEST(FsRead, OversizedConfigBufferIsRefusedToo) {
    Config config;
    RunState run_state;
    std::string text = "[package]\nenabled = true\n" + std::string(fs::max_small_file_size, '#');
    EXPECT_FALSE(merge_config_text(config, "/w/qel.config.toml", text, run_state));
    ASSERT_EQ(run_state.diagnostics.size(), 1u);
    EXPECT_NE(run_state.diagnostics[0].message.find("is too large"), std::string::npos);
}

} // namespace
} // namespace qel
