// Building package lists and indexes. Long work runs on a snapshot without the lock; only the
// swap takes the write side.

#include "lsp/indexing.hpp"

#include "lsp/server.hpp"
#include "rpc/log.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() {
    return rpc::logger("qel_lsp");
}

} // namespace

std::vector<PackageState> rebuild_workspace_packages(const WorkspaceState&) {
    // Package discovery is wired in with the package readers.
    return {};
}

WorkspaceIndex build_workspace_index_with_state(const Package&, const WorkspaceState&) {
    return {};
}

// Gives nothing when no package of the state has this root; the refresh then swaps nothing in.
std::optional<WorkspaceIndex> rebuild_package_index(const WorkspaceState& state,
                                                    const fs::path& package_root) {
    for (const PackageState& p : state.packages) {
        if (paths_equal(p.package.root, package_root)) {
            return build_workspace_index_with_state(p.package, state);
        }
    }
    return std::nullopt;
}

// Rebuilds all packages from a copy of the roots and open files. The text generation is copied
// under the same read lock, so it names exactly the texts the rebuild sees.
void QelLanguageServer::reindex_workspace() {
    WorkspaceState snapshot;
    std::uint64_t generation = 0;
    {
        rpc::ReadGuard guard(shared_->lock);
        snapshot.roots = shared_->state.roots;
        snapshot.open_files = shared_->state.open_files;
        generation = shared_->state.text_generation;
    }
    std::vector<PackageState> packages = rebuild_workspace_packages(snapshot);
    for (PackageState& p : packages) {
        // The stamp lets a later refresh of a single package tell whether its own index is older
        // than this one.
        p.index_generation = generation;
    }
    rpc::WriteGuard guard(shared_->lock);
    WorkspaceState& state = shared_->state;
    // Taken before the move below, which leaves `packages` without its contents.
    std::size_t count = packages.size();
    // A reindex that read older texts than the one already swapped in is dropped.
    if (generation >= state.packages_generation) {
        state.packages = std::move(packages);
        state.packages_generation = generation;
    }
    log()->info("indexed {} packages", count);
}

// Rebuilds the index of the package holding `path` and returns that package's open documents to
// validate, or none when no package holds it. The documents are returned even if the new index is
// not put in force.
std::vector<OpenDocument> QelLanguageServer::refresh_package_for_path(const fs::path& path) {
    fs::path root;
    std::vector<OpenDocument> docs;
    std::optional<WorkspaceIndex> index;
    std::uint64_t generation = 0;
    {
        // One read lock covers the documents, the index and the generation, so all three describe
        // the same state.
        rpc::ReadGuard guard(shared_->lock);
        const WorkspaceState& state = shared_->state;
        const PackageState* package = state.package_for_path(path);
        if (package == nullptr) {
            return {};
        }
        root = package->package.root;
        docs = open_documents_for_validation_in_package(state, root);
        index = rebuild_package_index(state, root);
        generation = state.text_generation;
    }
    if (index) {
        rpc::WriteGuard guard(shared_->lock);
        // The package is looked up again by root, because the list may have been replaced between
        // the two locks. If it is gone, the new index is dropped.
        for (PackageState& p : shared_->state.packages) {
            if (paths_equal(p.package.root, root)) {
                // An index read at generation 7 is dropped if one from generation 8 is already in
                // force; equal generations replace each other.
                if (generation >= p.index_generation) {
                    p.index = std::move(*index);
                    p.index_generation = generation;
                }
                break;
            }
        }
    }
    return docs;
}

} // namespace qel::lsp
