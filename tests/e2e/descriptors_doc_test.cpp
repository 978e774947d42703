// The worked example of docs/descriptors.md is a workspace: its code blocks marked `file=...` are
// the files. Built from the page as it stands, it must check clean, generate the files the page
// lists, and show the findings the page shows when it is broken the way the page breaks it.

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

#include "core/paths.hpp"
#include "lsp/index/indexing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string page_text() {
    return read_file(fs::path(QEL_EXAMPLES_DIR).parent_path() / "docs" / "descriptors.md");
}

struct PageFile {
    std::string path;
    std::string text;
};

// Blocks whose info string holds `file=<path>`; a block ends at a line of exactly its own fence.
std::vector<PageFile> page_files(const std::vector<std::string>& lines) {
    std::vector<PageFile> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t ticks = line.find_first_not_of('`');
        std::size_t marker = line.find(" file=");
        if (ticks < 3 || ticks == std::string::npos || marker == std::string::npos) {
            continue;
        }
        std::string fence = line.substr(0, ticks);
        PageFile file{line.substr(marker + 6), ""};
        for (++i; i < lines.size() && lines[i] != fence; ++i) {
            file.text += lines[i] + "\n";
        }
        out.push_back(std::move(file));
    }
    return out;
}

// The lines of the first ```text block after `heading`.
std::vector<std::string> text_block_after(const std::vector<std::string>& lines,
                                          const std::string& heading) {
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) {
        ++i;
    }
    while (i < lines.size() && lines[i] != "```text") {
        ++i;
    }
    std::vector<std::string> out;
    for (++i; i < lines.size() && lines[i] != "```"; ++i) {
        out.push_back(lines[i]);
    }
    return out;
}

// (document, generated file) from the rows of the first table after `heading`.
std::set<std::pair<std::string, std::string>> table_after(const std::vector<std::string>& lines,
                                                          const std::string& heading) {
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) {
        ++i;
    }
    while (i < lines.size() && !lines[i].starts_with("| `")) {
        ++i;
    }
    std::set<std::pair<std::string, std::string>> out;
    for (; i < lines.size() && lines[i].starts_with("| `"); ++i) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        while ((at = lines[i].find('`', at)) != std::string::npos) {
            std::size_t end = lines[i].find('`', at + 1);
            cells.push_back(lines[i].substr(at + 1, end - at - 1));
            at = end + 1;
        }
        if (cells.size() == 2) {
            out.emplace(cells[0], cells[1]);
        }
    }
    return out;
}

struct WorkedExample : ::testing::Test {
    std::vector<std::string> lines = lines_of(page_text());
    TempDir dir;

    void SetUp() override {
        std::vector<PageFile> files = page_files(lines);
        ASSERT_EQ(files.size(), 11u) << "the page shows every file of the example";
        for (const PageFile& file : files) {
            dir.write(file.path, file.text);
        }
    }
};

TEST_F(WorkedExample, ChecksClean) {
    CommandResult run = run_server_command({"check", "."}, dir.path());
    std::vector<std::string> shown = text_block_after(lines, "### 6. Check it");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(run.out, shown[0] + "\n") << run.err;
    EXPECT_EQ(run.status, 0);
}

TEST_F(WorkedExample, GeneratesTheFilesThePageLists) {
    lsp::WorkspaceState state;
    state.roots.push_back(dir.path());
    std::vector<lsp::PackageState> packages = lsp::rebuild_workspace_packages(state);
    ASSERT_EQ(packages.size(), 1u);
    const fs::path& root = packages[0].package.root;
    std::set<std::string> generated;
    for (const fs::path& path : packages[0].index.generated_paths) {
        std::string relative = strip_prefix(path, root)->generic_string();
        // The generation manifest is qel's own record, not a file of a document.
        if (!relative.starts_with(".qel/")) {
            generated.insert(relative);
        }
    }
    std::set<std::string> listed;
    for (const auto& [document, output] : table_after(lines, "### 6. Check it")) {
        listed.insert(output);
        EXPECT_TRUE(fs::exists(root / document)) << document;
    }
    EXPECT_EQ(generated, listed);
}

// The example is real Perl: generated, its test passes and its script counts.
TEST_F(WorkedExample, GeneratedPerlPassesItsTestAndRuns) {
    if (std::system("command -v prove >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prove is not installed";
    }
    CommandResult generated = run_server_command({"generate", "."}, dir.path());
    ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
    fs::path package = dir.path() / "tally";
    std::string command = "cd '" + package.string() +
                          "' && prove -l t > prove.log 2>&1 && printf 'b a B\\n' | perl -Ilib "
                          "bin/tally.pl > run.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0)
        << read_file(package / "prove.log") << read_file(package / "run.log");
    EXPECT_EQ(read_file(package / "run.log"), "2\tb\n1\ta\n");
}

TEST_F(WorkedExample, ShowsTheFindingsThePageShowsWhenBroken) {
    fs::path perl = dir.path() / ".qel/shared/descriptors/languages/perl.toml";
    std::vector<std::string> descriptor = lines_of(read_file(perl));
    // The page breaks the first `strip_lang_ext` line and says which line that is.
    std::string broken;
    bool replaced = false;
    for (const std::string& line : descriptor) {
        if (!replaced && line == "strip_lang_ext = false") {
            broken += "strip_lang_ext = \"no\"\n";
            replaced = true;
        } else {
            broken += line + "\n";
        }
    }
    ASSERT_TRUE(replaced);
    dir.write(".qel/shared/descriptors/languages/perl.toml", broken);

    CommandResult run = run_server_command({"check", "."}, dir.path());
    std::vector<std::string> printed = lines_of(run.out);
    std::vector<std::string> shown = text_block_after(lines, "### 7. When something is wrong");
    ASSERT_FALSE(shown.empty());
    // The page shows the first lines and leaves the rest to "...".
    ASSERT_EQ(shown.back(), "...");
    shown.pop_back();
    ASSERT_GE(printed.size(), shown.size()) << run.out;
    for (const std::string& line : shown) {
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end())
            << line << "\nnot in:\n"
            << run.out;
    }
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace qel::testing
