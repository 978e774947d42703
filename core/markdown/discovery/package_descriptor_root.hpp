#pragma once

// Runs discovery work with a package's root as the thread's descriptor root.

#include "core/descriptor/descriptor_root.hpp"
#include "core/model.hpp"

#include <utility>

namespace qel {

// Opening a frame empties the thread's descriptor caches, so a loader that parses hundreds of
// documents would reload the descriptor files for each of them if every nested call opened its
// own frame. When the package's root is already in force, the operation simply runs in it.
template <class Operation>
decltype(auto) with_package_descriptor_root(const Package& package, Operation&& operation) {
    if (same_descriptor_root(workspace_descriptor_root(), package.root)) {
        return std::forward<Operation>(operation)();
    }
    return with_workspace_descriptor_root(package.root, std::forward<Operation>(operation));
}

} // namespace qel
