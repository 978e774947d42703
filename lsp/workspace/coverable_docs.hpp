#pragma once

// The source documents of a package index that a test document's Covers entries may name, worked
// out once per set of source documents instead of once per validated test document. Typing
// changes a document's text, almost never its path or language, so the table outlives most
// refreshes of the index.

#include "core/markdown/discovery/test_lang.hpp"
#include "core/model.hpp"
#include "lsp/workspace/state.hpp"

#include <memory>

namespace qel::lsp {

// For the index's documents below the package's source Markdown root, under the thread's
// descriptor root. The same object is handed out again while the package's documents keep their
// paths, languages and places below their roots and the registry is the same; with caches off,
// worked out at every call.
std::shared_ptr<const CoverableSourceDocs> coverable_sources_for(const WorkspaceIndex& index,
                                                                 const Package& package);

// The names of a document that depend on the language its name resolves to (else its own): its
// logical module id and its module path. Remembered per document object and the thread's
// descriptor registry: indexing asks them of every document it reads, beside its other work, so
// the tables of the first documents checked after start-up resolve no language again.
struct LogicalModuleNames {
    std::string id;
    std::string path;
};
// `own`, when given, holds the module id and path for the document's own language, which the
// caller worked out already.
LogicalModuleNames logical_module_names_for(const DocRef& doc,
                                            const LogicalModuleNames* own = nullptr);

} // namespace qel::lsp
