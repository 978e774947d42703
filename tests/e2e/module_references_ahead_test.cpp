// The module reference index prepared after start-up is the one validation then uses; a
// document open in the editor without a file on disk is left out of it without a finding.

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "lsp/index/index_cache.hpp"
#include "lsp/index/indexing.hpp"
#include "lsp/index/module_index.hpp"
#include "rpc/log.hpp"
#include "rpc/uri.hpp"
#include "support/caches_on_and_off.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const ModuleReferenceSnapshot> prepared(const PackageState& p) {
    std::lock_guard lock(p.index.module_references->mutex);
    return p.index.module_references->value;
}

// The example workspace, indexed.
struct ExampleWorkspace {
    testing::TempDir dir;
    SharedState shared;

    // `settled`: the copied files are left alone long enough for their reads to be kept by
    // identity, as those of a workspace that was not just written are.
    explicit ExampleWorkspace(bool settled = false) {
        fs::copy(fs::path(QEL_EXAMPLES_DIR) / "workspace", dir.path(), fs::copy_options::recursive);
        if (settled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        }
        auto log = rpc::logger("qel_lsp");
        auto level = log->level();
        log->set_level(spdlog::level::off);
        shared.state.roots = {dir.path()};
        shared.state.packages = rebuild_workspace_packages(shared.state);
        log->set_level(level);
    }
};

TEST(ModuleReferencesAhead, PreparedSnapshotIsReusedByValidation) {
    ExampleWorkspace workspace;
    SharedState& shared = workspace.shared;
    ASSERT_FALSE(shared.state.packages.empty());

    set_caching_enabled(false);
    prepare_module_references(shared);
    set_caching_enabled(true);
    for (const PackageState& p : shared.state.packages) {
        EXPECT_EQ(prepared(p), nullptr) << "caches off: validation builds its own";
    }

    prepare_module_references(shared);
    for (const PackageState& p : shared.state.packages) {
        std::shared_ptr<const ModuleReferenceSnapshot> snapshot = prepared(p);
        ASSERT_NE(snapshot, nullptr) << p.package.root;
        EXPECT_FALSE(snapshot->index.empty()) << p.package.root;
        EXPECT_TRUE(snapshot->problems.empty()) << p.package.root;
        // Asked as a validation asks: in the package's descriptor frame, with its effective
        // settings. The same snapshot comes back, not a rebuilt one.
        Package package = p.package;
        package.config = shared.state.effective_config_for_package(p);
        DescriptorRootScope scope(p.package.root);
        EXPECT_EQ(module_references_for(p.index, package, shared.state), snapshot)
            << p.package.root;
    }
}

// What a validation of the package's documents gets: with caches on, and read afresh.
struct BothWays {
    std::shared_ptr<const ModuleReferenceSnapshot> cached;
    std::shared_ptr<const ModuleReferenceSnapshot> fresh;
};

BothWays references_both_ways(const PackageState& p, const WorkspaceState& state) {
    Package package = p.package;
    package.config = state.effective_config_for_package(p);
    DescriptorRootScope scope(p.package.root);
    BothWays out;
    out.cached = module_references_for(p.index, package, state);
    set_caching_enabled(false);
    out.fresh = module_references_for(p.index, package, state);
    set_caching_enabled(true);
    return out;
}

void expect_same(const BothWays& both, const std::string& what) {
    ASSERT_NE(both.cached, nullptr) << what;
    EXPECT_EQ(both.cached->index, both.fresh->index) << what;
    EXPECT_EQ(both.cached->documents, both.fresh->documents) << what;
    EXPECT_EQ(both.cached->problems, both.fresh->problems) << what;
}

// The symbols the snapshot has for the document at `path`.
std::set<std::string> symbols_of(const ModuleReferenceSnapshot& snapshot, const fs::path& path) {
    for (const auto& [id, paths] : snapshot.documents) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == path) {
                return snapshot.index.at(id).at(i).symbols();
            }
        }
    }
    ADD_FAILURE() << "no entry for " << path;
    return {};
}

void append_to(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The symbols worked out while indexing stand for the files only while the files are as read:
// the snapshot built from them is the one reading every file gives, and a file changed since,
// or a document open with other text, gets what its file holds now.
TEST(ModuleReferencesAhead, SymbolsTakenAtIndexingAnswerAsAFreshRead) {
    ExampleWorkspace workspace(true);
    SharedState& shared = workspace.shared;
    WorkspaceState& state = shared.state;
    ASSERT_FALSE(state.packages.empty());
    {
        // The symbols were indexed with the documents: nothing to read for them later.
        const PackageState& p = state.packages.front();
        ASSERT_TRUE(p.index.parts && p.index.parts->disk);
        ASSERT_FALSE(p.index.parts->disk->docs.empty());
        EXPECT_NE(p.index.parts->disk->docs.front().outputs->symbols, nullptr);
    }
    prepare_module_references(shared);
    for (const PackageState& p : state.packages) {
        expect_same(references_both_ways(p, state), "prepared " + p.package.root.string());
    }

    // A document changed on disk after indexing, asked about as after a save.
    const PackageState& first = state.packages.front();
    const fs::path changed = first.index.docs.rbegin()->first;
    append_to(changed, "\n##### Added On Disk\n");
    {
        FreshModuleReferences fresh;
        BothWays both = references_both_ways(first, state);
        expect_same(both, "changed on disk");
        EXPECT_TRUE(symbols_of(*both.cached, changed).contains("added-on-disk"));
    }

    // A document open with text of its own: its symbols are still those of its file.
    const fs::path opened = first.index.docs.begin()->first;
    std::string text;
    {
        std::ifstream in(opened, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string uri = rpc::path_to_uri(opened).value();
    state.open_files[uri] =
        OpenFile{uri, opened, text + "\n##### Only In The Buffer\n", std::nullopt, 1, 1};
    state.packages = rebuild_workspace_packages(state);
    prepare_module_references(shared);
    for (const PackageState& p : state.packages) {
        BothWays both = references_both_ways(p, state);
        expect_same(both, "open " + p.package.root.string());
        if (p.index.docs.contains(opened)) {
            EXPECT_FALSE(symbols_of(*both.cached, opened).contains("only-in-the-buffer"));
        }
    }
}

class UnsavedDocument : public testing::CachesOnAndOff {};

TEST_P(UnsavedDocument, IsLeftOutWithoutAFindingWhileOpen) {
    ExampleWorkspace workspace;
    WorkspaceState& state = workspace.shared.state;
    ASSERT_FALSE(state.packages.empty());
    const PackageState& p = state.packages.front();
    ASSERT_FALSE(p.index.docs.empty());
    // An indexed document whose file is gone: as for a document created in the editor and not
    // saved yet, there is nothing on disk to read.
    const fs::path gone = p.index.docs.begin()->first;
    Package package = p.package;
    package.config = state.effective_config_for_package(p);
    DescriptorRootScope scope(p.package.root);
    auto references = [&] { return module_references_for(p.index, package, state); };
    std::string saved_text;
    {
        std::ifstream in(gone, std::ios::binary);
        saved_text.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(gone);

    std::shared_ptr<const ModuleReferenceSnapshot> closed = references();
    ASSERT_EQ(closed->problems.size(), 1u);
    EXPECT_EQ(closed->problems.front().path, gone);
    EXPECT_TRUE(closed->problems.front().message.starts_with("failed to read implementation md: "))
        << closed->problems.front().message;

    const std::string uri = rpc::path_to_uri(gone).value();
    state.open_files[uri] = OpenFile{uri, gone, "# draft\n", std::nullopt, 1, 1};
    std::shared_ptr<const ModuleReferenceSnapshot> open = references();
    EXPECT_TRUE(open->problems.empty()) << open->problems.front().message;
    EXPECT_EQ(open->index, closed->index);
    EXPECT_EQ(open->documents, closed->documents);

    // Closed again, the same index is asked: what was kept while it was open does not hide the
    // read failure.
    state.open_files.erase(uri);
    EXPECT_EQ(references()->problems.size(), 1u);

    // Open again and then saved: the file is there again, and the document is read from it
    // instead of being left out.
    state.open_files[uri] = OpenFile{uri, gone, "# draft\n", std::nullopt, 1, 1};
    EXPECT_TRUE(references()->problems.empty());
    std::ofstream(gone, std::ios::binary) << saved_text;
    std::shared_ptr<const ModuleReferenceSnapshot> saved = references();
    EXPECT_TRUE(saved->problems.empty());
    EXPECT_NE(saved->documents, open->documents);
}

INSTANTIATE_TEST_SUITE_P(Caches, UnsavedDocument, ::testing::Bool(), testing::caches_run_name);

} // namespace
} // namespace qel::lsp
