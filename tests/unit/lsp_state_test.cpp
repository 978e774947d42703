/*
 * Checks how a workspace answers questions about paths and how package indexes are built from it.
 * The first half fills a WorkspaceState by hand and asks it for the package, configuration, open
 * file or descriptor root that belongs to a path. The second half copies a fixture tree into a
 * temporary directory, builds indexes from it and compares them with expected entries or with a
 * fresh build. In both halves open_files is the shared input: text placed there stands in for the
 * file on disk, so a test changes a document by opening a buffer and asking again.
 */
#include "lsp/index/indexing.hpp"
#include "lsp/index/package_index.hpp"
#include "lsp/workspace/resolution.hpp"
#include "lsp/workspace/state.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;

// Fills in just the root and the manager; the root need not exist on disk, since the lookups below
// that use such packages work on the path alone.
PackageState package_at(const fs::path& root) {
    PackageState p;
    p.package.root = root;
    p.package.package_manager = "npm";
    return p;
}

// Two packages share the root /w/inner and differ in their manager, so the manager shows which of
// the two was chosen.
TEST(WorkspaceState, PackageForPathTakesTheDeepestRootAndTheLaterOnATie) {
    WorkspaceState state;
    state.packages = {package_at("/w"), package_at("/w/inner"), package_at("/w/inner"),
                      package_at("/w/other")};
    state.packages[1].package.package_manager = "first";
    state.packages[2].package.package_manager = "second";
    struct Case {
        const char* path;
        const char* root;
        const char* manager;
    };
    // Roots match by whole components: /w/innerx/a.md begins with the text "/w/inner" yet belongs
    // to /w. A doubled or trailing slash changes nothing, and a root counts as lying inside
    // itself. On the tie the later entry in the vector, "second", wins.
    const Case cases[] = {
        {"/w/a.md", "/w", "npm"},
        {"/w/inner/.qel/source/a.md", "/w/inner", "second"},
        {"/w/innerx/a.md", "/w", "npm"},
        {"/w//inner/", "/w/inner", "second"},
    };
    for (const Case& c : cases) {
        const PackageState* found = state.package_for_path(c.path);
        // Stops the test on null, because the next lines dereference the result.
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->package.root, fs::path(c.root)) << c.path;
        EXPECT_EQ(found->package.package_manager, c.manager) << c.path;
    }
    // A path under no root gives null rather than the nearest package.
    EXPECT_EQ(state.package_for_path("/elsewhere/a.md"), nullptr);
}

// Sets up two configuration layers on disk, links off in the workspace file and the package
// enabled in its own. The stored package also has allow_raw_source set, which neither file
// mentions, so that flag tells whether an answer was merged from the files or taken from the
// stored copy.
struct ConfigFixture {
    testing::TempDir dir;
    WorkspaceState state;
    ConfigFixture() {
        state.roots = {dir.path()};
        dir.write("qel.config.toml", "[check]\nlinks = false\n");
        dir.write("pkg/qel.config.toml", "[package]\nenabled = true\n");
        PackageState p = package_at(dir.path() / "pkg");
        p.package.config.package_enabled = true;
        p.package.config.allow_raw_source = true; // marks the stored configuration
        state.packages.push_back(p);
    }
    // Keys the buffer by the URI made from its path, so opening the same path again replaces the
    // earlier text. The path must convert to a URI, as the result is unwrapped unchecked.
    void open(const fs::path& path, const std::string& text) {
        std::string uri = rpc::path_to_uri(path).value();
        state.open_files[uri] = OpenFile{uri, path, text, std::nullopt, 1, 1};
    }
};

TEST(WorkspaceState, EffectiveConfigLayersWorkspaceThenPackageWithBuffersFirst) {
    ConfigFixture f;
    Config config = f.state.effective_config_for_path(f.dir.path() / "pkg/a.md").value();
    EXPECT_FALSE(config.markdown_links);   // from the workspace file
    EXPECT_TRUE(config.package_enabled);   // from the package file
    EXPECT_FALSE(config.allow_raw_source); // merged from files, not the stored copy

    // The buffer replaces the whole package file, so it has to repeat enabled = true. The package
    // layer comes after the workspace layer: links is false in the workspace file and true here,
    // and the result is true.
    f.open(f.dir.path() / "pkg/qel.config.toml",
           "[package]\nenabled = true\n[check]\nlinks = true\n");
    config = f.state.effective_config_for_path(f.dir.path() / "pkg/a.md").value();
    EXPECT_TRUE(config.markdown_links); // the unsaved buffer wins over the disk
    // A path outside the workspace has no configuration at all, not a default one.
    EXPECT_FALSE(f.state.effective_config_for_path("/elsewhere/a.md").has_value());
}

TEST(WorkspaceState, InvalidPackageConfigFallsBackToTheStoredConfiguration) {
    ConfigFixture f;
    // The table header is never closed, so the buffer does not parse as TOML although the file on
    // disk still would.
    f.open(f.dir.path() / "pkg/qel.config.toml", "[package\nenabled = ");
    Config config = f.state.effective_config_for_path(f.dir.path() / "pkg/a.md").value();
    EXPECT_TRUE(config.allow_raw_source);
    // The fallback takes the stored configuration whole and does not layer the workspace file
    // under it. That file says links = false, while the stored copy was never given a value and so
    // keeps its default, true.
    EXPECT_TRUE(config.markdown_links);

    // The package lookup follows the same fallback: the manager comes from the stored package and
    // the configuration is the stored one while the buffer stays invalid.
    std::optional<Package> package = f.state.effective_package_for_path(f.dir.path() / "pkg/x.md");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->package_manager, "npm");
    EXPECT_TRUE(package->config.allow_raw_source);
}

TEST(WorkspaceState, OpenDocumentsForValidationAreSortedByRegeneratedUri) {
    WorkspaceState state;
    // The keys are deliberately not URIs. The expected list can then be met only if each URI is
    // made again from the file's path instead of copied from the key or the stored uri field.
    for (const char* path : {"/w/b.md", "/w/a b.md", "/x/a.md", "/w/a.md"}) {
        state.open_files[std::string("key:") + path] =
            OpenFile{std::string("key:") + path, path, path, std::nullopt, 1, 7};
    }
    std::vector<std::string> uris;
    for (const OpenDocument& doc : open_documents_for_validation(state)) {
        uris.push_back(doc.uri);
        // The generation is the last field of OpenFile, set to 7 above, and has to reach the
        // validation document unchanged.
        EXPECT_EQ(doc.generation, 7u);
    }
    // The order is that of the encoded URIs: after the shared "a", the "%" of "%20" sorts before
    // the "." of "a.md", so "a b.md" comes first.
    EXPECT_EQ(uris, (std::vector<std::string>{"file:///w/a%20b.md", "file:///w/a.md",
                                              "file:///w/b.md", "file:///x/a.md"}));
    // Restricting to /w drops /x/a.md and leaves three of the four.
    EXPECT_EQ(open_documents_for_validation_in_package(state, "/w").size(), 3u);
}

TEST(WorkspaceState, OpenFileForPathComparesComponents) {
    WorkspaceState state;
    // Each file's text is its own path as it was opened, so the text identifies the file that a
    // lookup returned. The root "/" and a path with a trailing slash are included as edge cases.
    for (const char* path : {"/w/a/b.md", "/w/c/", "/"}) {
        state.open_files[std::string("key:") + path] =
            OpenFile{std::string("key:") + path, path, path, std::nullopt, 1, 1};
    }
    struct Case {
        const char* asked;
        const char* found; // the text of the open file found, or none
    };
    // Extra slashes are ignored on either side: /w/c finds the file opened as /w/c/, and
    // /w/a/b.md/ finds /w/a/b.md. A relative path, a different directory, and a last component
    // that is merely a prefix or a near match find nothing.
    const Case cases[] = {
        {"/w/a/b.md", "/w/a/b.md"},
        {"/w//a/b.md", "/w/a/b.md"},
        {"/w/a/b.md/", "/w/a/b.md"},
        {"/w/c", "/w/c/"},
        {"/", "/"},
        {"/w/x/b.md", nullptr},
        {"w/a/b.md", nullptr},
        {"/w/a/b", nullptr},
        {"/w/a/bb.md", nullptr},
    };
    for (const Case& c : cases) {
        const OpenFile* open = state.open_file_for_path(c.asked);
        if (c.found == nullptr) {
            EXPECT_EQ(open, nullptr) << c.asked;
        } else {
            ASSERT_NE(open, nullptr) << c.asked;
            EXPECT_EQ(open->text, c.found) << c.asked;
        }
    }
}

TEST(ExportedNames, TablesUnderExportHeadingsAndH5HeadingsAnywhere) {
    // Rows count under an export heading, in English or Japanese, until the next H2; the H3 in
    // between does not end the section, and its row counts without a table header. Cells are
    // trimmed, so "  emit  " gives "emit". Header cells (Name, or its Japanese word), separator
    // rows, a lone dash and an empty cell give no name. H5 headings count under any section,
    // except one with no title.
    const std::string text = "## Purpose\n"
                             "| Name | Summary |\n|---|---|\n| ignored | x |\n"
                             "## Exports\n"
                             "| Name | Summary |\n|---|---|\n| parse | a |\n|  emit  | b |\n"
                             "| - | c |\n| 名前 | d |\n|  | e |\n"
                             "### still exports\n| later | f |\n"
                             "## Source\n| after | g |\n"
                             "##### render\n#####   \n##### parse\n"
                             "## 公開面\n| 公開 | h |\n";
    // The names come back sorted and without repeats: parse is both a table row and an H5 heading
    // but is listed once, and the Japanese name sorts last by its bytes.
    EXPECT_EQ(exported_names_from_text(text),
              (std::vector<std::string>{"emit", "later", "parse", "render", "公開"}));
    EXPECT_TRUE(exported_names_from_text("").empty());
}

TEST(PathRefresh, ConfigFilesAndDescriptorDirectoriesRefreshTheWorkspace) {
    // The state stays empty, so every answer here follows from the path alone.
    WorkspaceState state;
    struct Case {
        const char* path;
        bool refresh;
    };
    // A descriptor path needs "descriptors" directly below ".qel". With "shared" between them, or
    // with the two in the opposite order, the path does not trigger a refresh.
    const Case cases[] = {
        {"/w/qel.config.toml", true},        {"/w/.qel/descriptors/languages/ts.toml", true},
        {"/w/pkg/.qel/descriptors/x", true}, {"/w/.qel/shared/descriptors/x.toml", false},
        {"/w/descriptors/.qel/x", false},    {"/w/notes.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_requires_workspace_refresh(state, c.path), c.refresh) << c.path;
    }
}

TEST(DescriptorRoot, PackageRootThenConfigParentThenNearestMarker) {
    testing::TempDir dir;
    dir.write("ws/qel.config.toml", "");
    dir.mkdir("ws/sub/.qel");
    dir.write("ws/sub/deep/doc.md", "");
    dir.write("ws/plain/doc.md", "");
    WorkspaceState state;
    // ws/pkg is never created on disk. Only the state knows it, so finding it proves that the
    // package root was used.
    state.packages = {package_at(dir.path() / "ws/pkg")};
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "ws/pkg/a.md", &state), dir.path() / "ws/pkg");
    // The same path without a state falls back to walking upwards, where ws is the nearest
    // directory holding a marker, its configuration file.
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "ws/pkg/a.md", nullptr), dir.path() / "ws");
    // Neither x nor the file in it exists; the file name alone is enough to choose the parent
    // directory.
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "x/qel.config.toml", nullptr),
              dir.path() / "x");
    // The .qel directory in ws/sub is nearer than the configuration file in ws, so it wins. In the
    // next check ws/plain has no marker and the search goes on up to ws.
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "ws/sub/deep/doc.md", nullptr),
              dir.path() / "ws/sub");
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "ws/plain/doc.md", nullptr), dir.path() / "ws");
    // The search includes the asked path itself, so a directory with a marker is its own answer.
    EXPECT_EQ(descriptor_root_for_path(dir.path() / "ws/sub", nullptr), dir.path() / "ws/sub");
}

} // namespace
} // namespace qel::lsp

namespace qel::lsp {
namespace {

// Gives each test its own copy of the "basic" fixture tree, so files can be overwritten without
// affecting other tests. The package is kept twice, as the argument for a build and as an entry of
// the state with an empty index; changing one later does not change the other.
struct IndexFixture {
    testing::TempDir dir;
    WorkspaceState state;
    Package package;
    IndexFixture() {
        fs::copy(fs::path(QEL_TEST_FIXTURES_DIR) / "basic", dir.path(),
                 fs::copy_options::recursive);
        package.root = dir.path() / "app";
        package.config.package_enabled = true;
        package.package_manager = "npm";
        state.roots = {dir.path()};
        state.packages.push_back(PackageState{package, {}, 0});
    }
    // Takes a path relative to the temporary directory, so package documents start with "app/".
    // The file need not exist on disk: a buffer can also add a new document.
    void open(const std::string& relative, const std::string& text) {
        fs::path path = dir.path() / relative;
        std::string uri = rpc::path_to_uri(path).value();
        state.open_files[uri] = OpenFile{uri, path, text, std::nullopt, 1, 1};
    }
};

// Makes the paths relative to the base, so the expected names do not depend on where the temporary
// directory lies. The order of the list is kept and therefore tested.
std::vector<std::string> names_of(const DocPathList& paths, const fs::path& base) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) {
        out.push_back(p.lexically_relative(base).string());
    }
    return out;
}

TEST(PackageIndex, ModulesSymbolsAndGeneratedPathsOfAPackage) {
    IndexFixture f;
    WorkspaceIndex index = build_workspace_index_with_state(f.package, f.state);
    fs::path src = f.package.root / ".qel/source";
    EXPECT_EQ(index.docs.size(), 3u);
    // Has to come before the lookup below, since operator[] would insert an empty entry for a
    // missing module.
    ASSERT_TRUE(index.modules.count("util"));
    EXPECT_EQ(names_of(index.modules["util"], f.package.root),
              (std::vector<std::string>{".qel/source/util.ts.md", ".qel/test/util.ts.md"}));
    // The test document belongs to the module util as well, but the symbol add lists just the
    // source document that defines it.
    EXPECT_EQ(names_of(index.symbols[{"util", "add"}], f.package.root),
              std::vector<std::string>{".qel/source/util.ts.md"});
    EXPECT_TRUE(index.generated_paths.count(f.package.root / "src/util.ts"));
    EXPECT_FALSE(index.source_map.spans.empty());
}

TEST(PackageIndex, OpenBuffersReplaceTheDiskAndDisabledLanguagesLeave) {
    IndexFixture f;
    // The buffer defines sub and no longer add, while the file on disk is untouched. Finding sub
    // without add shows that the buffer replaced the disk text instead of being merged with it.
    f.open("app/.qel/source/util.ts.md",
           "## Purpose\n\n## Source\n\n##### sub\n\n```ts\nlet x;\n```\n");
    WorkspaceIndex index = build_workspace_index_with_state(f.package, f.state);
    EXPECT_TRUE(index.symbols.count({"util", "sub"}));
    EXPECT_FALSE(index.symbols.count({"util", "add"}));

    // f.package is not changed, so the document can leave the index only if the build reads the
    // configuration again. It leaves even though its buffer is still open.
    f.dir.write("app/qel.config.toml",
                "[package]\nenabled = true\n[adapters.typescript]\nenabled = false\n");
    index = build_workspace_index_with_state(f.package, f.state);
    EXPECT_FALSE(index.docs.count(f.package.root / ".qel/source/util.ts.md"));
}

// A test document named without a language suffix takes the language of what it covers; a
// reindex, which builds against package indexes that are still empty, must keep it too.
TEST(PackageIndex, OpenTestDocumentWithoutSuffixStaysIndexedOnReindex) {
    IndexFixture f;
    // The link under Covers names util, a TypeScript document, and is what gives this document its
    // language; neither its file name nor a setting does.
    const std::string text = "## Purpose\n\nChecks.\n\n## Covers\n\n- [[util]]\n\n## Cases\n\n"
                             "- one\n\n## Test\n\n```ts\nadd(1, 2);\n```\n";
    f.open("app/.qel/test/plain_test.md", text);
    // The snapshot has roots and open files but no packages, so the rebuild must find the package
    // by itself and has no earlier index to take the language from.
    WorkspaceState snapshot;
    snapshot.roots = f.state.roots;
    snapshot.open_files = f.state.open_files;
    std::vector<PackageState> packages = rebuild_workspace_packages(snapshot);
    ASSERT_EQ(packages.size(), 1u);
    auto doc = packages[0].index.docs.find(f.package.root / ".qel/test/plain_test.md");
    ASSERT_NE(doc, packages[0].index.docs.end());
    EXPECT_EQ(doc->second->lang, "typescript");
}

// A keystroke patches the index in force instead of building it again. Whatever the open
// documents are (in place of a disk one, added before others, grown or shrunk by a block, opened
// or closed), the patched index must be the one a fresh build gives, spans of later documents
// included.
TEST(PackageIndex, APatchedIndexIsTheIndexAFreshBuildGives) {
    IndexFixture f;
    std::ifstream in(f.dir.path() / "app/.qel/source/util.ts.md");
    // The empty braces are the end-of-stream iterator, so the whole file is read.
    const std::string util{std::istreambuf_iterator<char>(in), {}};
    std::ifstream in_main(f.dir.path() / "app/.qel/source/main.ts.md");
    const std::string main{std::istreambuf_iterator<char>(in_main), {}};
    const std::string block = "```ts\nexport const one = 1;\n```\n";
    const std::string extra = "# extra\n\n## Purpose\n\nMore.\n\n## Source\n\n" + block;
    // A step lists the full set of buffers open after it, not the change from the step before. The
    // flag patched says whether the index can be updated in place or has to be built again.
    struct Step {
        const char* name;
        std::vector<std::pair<std::string, std::string>> open; // path, text
        bool patched;
    };
    // A patch is expected while the set of documents stays the same. extra.ts.md exists only as a
    // buffer, so opening it adds a document and closing it removes one, and both need a full
    // build. Closing util merely returns to its disk text. extra sorts before main and util, so
    // when it grows or shrinks the spans of both must move.
    const std::vector<Step> steps = {
        {"util opened", {{"app/.qel/source/util.ts.md", util}}, true},
        {"util grown by a block", {{"app/.qel/source/util.ts.md", util + "\n" + block}}, true},
        {"a new document added before the others",
         {{"app/.qel/source/util.ts.md", util + "\n" + block},
          {"app/.qel/source/extra.ts.md", extra}},
         false},
        {"the new document grown by a block",
         {{"app/.qel/source/util.ts.md", util + "\n" + block},
          {"app/.qel/source/extra.ts.md", extra + "\n" + block + "\n" + block}},
         true},
        {"util shrunk, lines moved",
         {{"app/.qel/source/util.ts.md", "\n\n" + util},
          {"app/.qel/source/extra.ts.md", extra + "\n" + block + "\n" + block}},
         true},
        {"the new document shrunk",
         {{"app/.qel/source/util.ts.md", "\n\n" + util}, {"app/.qel/source/extra.ts.md", extra}},
         true},
        {"main opened between them",
         {{"app/.qel/source/util.ts.md", "\n\n" + util},
          {"app/.qel/source/main.ts.md", main + "\n"},
          {"app/.qel/source/extra.ts.md", extra}},
         true},
        {"util closed",
         {{"app/.qel/source/main.ts.md", main + "\n"}, {"app/.qel/source/extra.ts.md", extra}},
         true},
        {"the new document closed", {{"app/.qel/source/main.ts.md", main + "\n"}}, false},
    };
    // Carried from step to step and never reset to the fresh build, so a small error in one patch
    // would still show in later steps.
    WorkspaceIndex in_force = build_workspace_index_with_state(f.package, f.state);
    for (const Step& step : steps) {
        f.state.open_files.clear();
        for (const auto& [path, text] : step.open) {
            f.open(path, text);
        }
        // Built after the buffers are in place, as it takes the state to update to. The patch is
        // tried first; when it is refused, take() hands over the full index instead.
        PackageIndexUpdate update(f.package, f.state);
        bool patched = update.patch(in_force);
        EXPECT_EQ(patched, step.patched) << step.name;
        if (!patched) {
            in_force = update.take();
        }
        WorkspaceIndex fresh = build_workspace_index_with_state(f.package, f.state);
        EXPECT_EQ(in_force.source_map, fresh.source_map) << step.name;
        EXPECT_EQ(in_force.generated_paths, fresh.generated_paths) << step.name;
        EXPECT_EQ(in_force.modules, fresh.modules) << step.name;
        EXPECT_EQ(in_force.symbols, fresh.symbols) << step.name;
        // Must stop the test on a difference: the loop below checks the end of the first map only
        // and would otherwise step past the end of the second.
        ASSERT_EQ(in_force.docs.size(), fresh.docs.size()) << step.name;
        for (auto a = in_force.docs.begin(), b = fresh.docs.begin(); a != in_force.docs.end();
             ++a, ++b) {
            EXPECT_EQ(a->first, b->first) << step.name;
            // The documents are held by pointer, so their contents are compared; two builds need
            // not share the same objects.
            EXPECT_EQ(*a->second, *b->second) << step.name;
        }
    }
}

} // namespace
} // namespace qel::lsp
