// The module reference index prepared after start-up is the one validation then uses.

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "lsp/index/indexing.hpp"
#include "lsp/index/module_index.hpp"
#include "rpc/log.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const ModuleReferenceSnapshot> prepared(const PackageState& p) {
    std::lock_guard lock(p.index.module_references->mutex);
    return p.index.module_references->value;
}

TEST(ModuleReferencesAhead, PreparedSnapshotIsReusedByValidation) {
    testing::TempDir dir;
    fs::copy(fs::path(QEL_EXAMPLES_DIR) / "workspace", dir.path(), fs::copy_options::recursive);
    auto log = rpc::logger("qel_lsp");
    auto level = log->level();
    log->set_level(spdlog::level::off);
    SharedState shared;
    shared.state.roots = {dir.path()};
    shared.state.packages = rebuild_workspace_packages(shared.state);
    log->set_level(level);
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
        EXPECT_EQ(module_references_for(p.index, package), snapshot) << p.package.root;
    }
}

} // namespace
} // namespace qel::lsp
