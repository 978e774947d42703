#pragma once

#include "rpc/fair_rw_lock.hpp"

#include <filesystem>
#include <vector>

namespace qel::lsp {

// Everything the server knows about the workspace. Handlers reach it only through
// SharedState's lock.
struct WorkspaceState {
    std::vector<std::filesystem::path> roots;
};

struct SharedState {
    rpc::FairRwLock lock;
    WorkspaceState state;
};

} // namespace qel::lsp
