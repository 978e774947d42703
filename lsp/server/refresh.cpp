// Refreshes: the package list of the whole workspace, or the index of one package, worked out on
// a snapshot without the lock and put in force under the write lock. Which of two overlapping
// refreshes wins is decided by the generation rule (ARCHITECTURE.md, Concurrency).

#include "lsp/index/indexing.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/index/package_index.hpp"
#include "lsp/server/server.hpp"
#include "rpc/log.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

void QelLanguageServer::reindex_workspace() {
    WorkspaceState snapshot;
    std::uint64_t generation = 0;
    {
        rpc::ReadGuard guard(shared_->lock);
        snapshot.roots = shared_->state.roots;
        snapshot.open_files = shared_->state.open_files;
        generation = shared_->state.text_generation;
    }
    DescriptorFileReport descriptors;
    std::vector<PackageState> packages =
        rebuild_workspace_packages(snapshot, nullptr, &descriptors);
    for (PackageState& p : packages) {
        p.index_generation = generation;
    }
    reached(RefreshPoint::WorkspaceListBuilt);
    std::vector<fs::path> behind;
    {
        rpc::WriteGuard guard(shared_->lock);
        WorkspaceState& state = shared_->state;
        std::size_t count = packages.size();
        // A reindex that read older texts than the one already swapped in is dropped.
        if (generation >= state.packages_generation) {
            std::swap(state.packages, packages); // the old list goes after the lock is released
            state.packages_generation = generation;
            ++state.packages_version;
            state.descriptor_problems = std::move(descriptors.problems);
            state.descriptor_source_dirs = std::move(descriptors.source_dirs);
            if (state.text_generation > generation) {
                for (const PackageState& p : state.packages) {
                    behind.push_back(p.package.root);
                }
            }
        }
        rpc::logger("qel_lsp")->info("indexed {} packages", count);
    }
    // Texts changed while the list was built. Their own package refreshes put their indexes
    // into the list just replaced, or will find it replaced and leave theirs out; either way
    // the new list has to catch up with those texts here.
    for (const fs::path& root : behind) {
        refresh_package_for_path(root);
    }
}

void QelLanguageServer::refresh_workspace() {
    // Two refreshes running side by side could swap in their indexes in either order, so the one
    // that read the files first could win. Instead they take turns, and a refresh that waited
    // returns at once if one that began after it was asked for has already run: that one read
    // the files after every change announced so far.
    const std::uint64_t request = ++refresh_requests_;
    std::lock_guard turn(refresh_mutex_);
    if (refresh_requests_covered_ >= request) {
        return;
    }
    refresh_requests_covered_ = refresh_requests_.load();
    reindex_workspace();
    std::vector<OpenDocument> docs;
    {
        rpc::ReadGuard guard(shared_->lock);
        docs = open_documents_for_validation(shared_->state);
    }
    // Files on disk changed; the index in force may predate that if a newer one won the swap.
    FreshModuleReferences fresh;
    for (const OpenDocument& doc : docs) {
        validate_document(doc.uri, doc.text, doc.generation);
    }
}

std::vector<OpenDocument> QelLanguageServer::refresh_package_for_path(const fs::path& path) {
    std::vector<OpenDocument> docs;
    // One package reached from two workspace roots is listed once per root. The bridge takes the
    // first listing that generates a file and the features the deepest root, so every listing
    // of the package takes the new texts; each keeps its own configuration.
    std::vector<std::pair<std::size_t, PackageIndexUpdate>> updates;
    std::uint64_t generation = 0;
    std::uint64_t list = 0;
    {
        rpc::ReadGuard guard(shared_->lock);
        const WorkspaceState& state = shared_->state;
        const PackageState* package = state.package_for_path(path);
        if (package == nullptr) {
            return {};
        }
        const fs::path root = package->package.root;
        docs = open_documents_for_validation_in_package(state, root);
        for (std::size_t at = 0; at < state.packages.size(); ++at) {
            if (paths_equal(state.packages[at].package.root, root)) {
                updates.emplace_back(at, PackageIndexUpdate(state.packages[at].package, state));
            }
        }
        generation = state.text_generation;
        list = state.packages_version;
    }
    reached(RefreshPoint::PackageIndexBuilt);
    // The listing as it is in the list the updates were worked out from, if that list is still
    // in force and the listing's index is not from newer texts.
    auto in_force = [this, list, generation](std::size_t at) -> PackageState* {
        std::vector<PackageState>& packages = shared_->state.packages;
        if (shared_->state.packages_version != list || at >= packages.size()) {
            return nullptr;
        }
        return generation >= packages[at].index_generation ? &packages[at] : nullptr;
    };
    std::vector<std::size_t> unpatched;
    {
        rpc::WriteGuard guard(shared_->lock);
        for (std::size_t i = 0; i < updates.size(); ++i) {
            PackageState* package = in_force(updates[i].first);
            if (package == nullptr) {
                continue;
            }
            if (updates[i].second.patch(package->index)) {
                package->index_generation = generation;
            } else {
                unpatched.push_back(i);
            }
        }
    }
    for (std::size_t i : unpatched) {
        WorkspaceIndex index = updates[i].second.take();
        rpc::WriteGuard guard(shared_->lock);
        if (PackageState* package = in_force(updates[i].first)) {
            std::swap(package->index, index); // the old index goes after the lock is released
            package->index_generation = generation;
        }
    }
    return docs;
}

} // namespace qel::lsp
