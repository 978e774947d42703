#pragma once

// The one place that chooses between the cached and the uncached way of making a package index.
// With caches on, the index is made from parts kept between builds (lsp/index/index_cache.hpp)
// and an index in force can be patched in place; with caches off, every document is read and
// parsed afresh. Both give the same index.

#include "lsp/workspace/state.hpp"

#include <memory>
#include <optional>

namespace qel::lsp {

// A package's index worked out for the open texts of a state, to be put in force.
class PackageIndexUpdate {
public:
    // Called with the read lock.
    PackageIndexUpdate(const Package& package, const WorkspaceState& state);

    // Turns `index` into the new index in place when only what typing changes differs (caches
    // on); otherwise leaves it alone and answers false. Called with the write lock.
    bool patch(WorkspaceIndex& index) const;

    // The new index, whole. Called once, without the lock.
    WorkspaceIndex take();

private:
    std::shared_ptr<const IndexParts> parts_; // caches on
    std::optional<WorkspaceIndex> index_;     // caches off
};

// The package's index for the state's open texts: `PackageIndexUpdate(package, state).take()`.
WorkspaceIndex build_workspace_index_with_state(const Package& package,
                                                const WorkspaceState& state);

} // namespace qel::lsp
