#pragma once

// The module reference index of a package index, computed at most once per index (that is, once
// per refresh) instead of once per validated document, from documents read through the cache of
// file contents, with the symbols of each text kept while the text is.

#include "core/diagnostics.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::lsp {

struct ModuleReferenceSnapshot {
    ModuleReferenceMap index;
    // The document of each entry of `index`, in the same order.
    std::unordered_map<std::string, std::vector<std::filesystem::path>> documents;
    std::vector<Diagnostic> problems; // documents that could not be read
};

// What `build_module_reference_index` gives for the index's documents, in the thread's current
// descriptor frame, leaving out the documents open in `state` that have no file on disk (their
// text is the buffer: nothing to read, and no finding). With caches on, reused from earlier
// calls on the same index unless a `FreshModuleReferences` scope is active on the thread; with
// caches off, built afresh at every call. Called with the state's read lock.
std::shared_ptr<const ModuleReferenceSnapshot> module_references_for(const WorkspaceIndex& index,
                                                                     const Package& package,
                                                                     const WorkspaceState& state);

// Builds the module reference index of every package of the state ahead of the first validation
// that needs it (the first document opened after start-up). The state's lock is held only to
// copy what is needed. Nothing to do with caches off: every validation builds its own.
void prepare_module_references(SharedState& shared);

// Within its lifetime, module references are read from disk again: for a validation that
// follows a save rather than a refresh.
class FreshModuleReferences {
public:
    FreshModuleReferences();
    ~FreshModuleReferences();
    FreshModuleReferences(const FreshModuleReferences&) = delete;
    FreshModuleReferences& operator=(const FreshModuleReferences&) = delete;

private:
    bool previous_ = false;
};

} // namespace qel::lsp
